/*
 * Goes from the options to a finished reading in steps that each depend on the one before: store
 * and camera, the calibration stored under the camera's key, its fit, then the frames. A step that
 * fails ends the chain with its message already said, so a missing or unusable calibration is
 * reported before any frame is taken for the reading.
 */
#include "spectrum_commands/calibrated_reading.h"

#include "instrument/shared_store.h"

namespace dunel::spectrum_commands {

std::variant<CalibratedReading, SaidFailure> readCalibrated(const MeasureOptions &options, const Said &said,
                                                            const QString &whatToDo, Divide divide)
{
    auto opened = openStoreAndCamera(options, said);
    if (const auto *failed = std::get_if<SaidFailure>(&opened))
        return *failed;
    auto &[store, camera] = std::get<StoreAndCamera>(opened);
    const auto &key = camera.now.key;

    const auto stored = store.calibration(key);
    if (!stored) {
        const auto other = instrument::whyNoneApplies(store, instrument::EntryKind::Calibration, camera.now);
        return SaidFailure{said.fail(exitFailure, QStringLiteral("no wavelength calibration of %1 is stored%2: %3")
                                                      .arg(keyText(key),
                                                           other ? QStringLiteral(" (%1)").arg(*other) : QString(),
                                                           whatToDo))};
    }
    QString refused;
    const auto calibration = instrument::fittedCalibration(*stored, key, &refused);
    if (!calibration)
        return SaidFailure{said.fail(exitFailure, refused)};

    LinearReading reading = readLinear(camera, options, store, *calibration, divide);
    // readLinear keeps its failure inside the reading without saying it, so it is said here.
    if (reading.failure)
        return SaidFailure{said.fail(exitFailure, *reading.failure)};
    // The camera is moved out last because key refers into it.
    return CalibratedReading{std::move(camera), *stored, *calibration, std::move(reading)};
}

} // namespace dunel::spectrum_commands
