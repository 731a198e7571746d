#include "instrument/shared_store.h"
#include "spectrum_commands/calibrated_spectrum.h"
#include "spectrum_commands/linear_reading.h"
#include "spectrum_commands/measurement.h"
#include "spectrum_commands/spectrum_report.h"
#include "spectrum_commands/stored_commands.h"

#include <exception>

namespace dunel::spectrum_commands {

int measureSpectrum(const MeasureOptions &options, const Said &said)
{
    const auto store = openStore(said);
    if (!store)
        return exitFailure;
    auto opened = openCamera(options);
    if (auto *failure = std::get_if<profile::SetupFailure>(&opened))
        return said.fail(failure->exitCode, failure->message);
    OpenedCamera &camera = std::get<OpenedCamera>(opened);
    const auto &key = camera.now.key;

    // No light is read before there is an axis to put it on.
    const auto stored = store->calibration(key);
    if (!stored) {
        const auto other = instrument::whyNoneApplies(*store, instrument::EntryKind::Calibration, camera.now);
        return said.fail(exitFailure, QStringLiteral("no wavelength calibration of %1 is stored%2: make one with dunel "
                                                     "calibrate --save or in the profile window first")
                                          .arg(keyText(key), other ? QStringLiteral(" (%1)").arg(*other) : QString()));
    }
    QString refused;
    const auto calibration = instrument::fittedCalibration(*stored, key, &refused);
    if (!calibration)
        return said.fail(exitFailure, refused);

    const LinearReading reading = readLinear(camera, options, *store, *calibration, Divide::ByResponse);
    if (reading.failure)
        return said.fail(exitFailure, *reading.failure);

    SpectrumReport report;
    report.stream = camera.stream;
    report.measured = QDateTime::currentDateTimeUtc();
    report.frames = reading.frames;
    report.exposure = camera.now.exposure;
    report.gain = camera.now.gain;
    report.units = reading.units;
    report.unitsNote = reading.unitsNote;
    report.calibration = *calibration;
    report.calibrationMade = stored->provenance;
    report.toneCurve = reading.toneCurve;
    report.exposures = reading.exposures;
    report.dark = reading.dark;
    report.response = reading.response;
    for (const QString &w : instrument::checkEntry(instrument::EntryKind::Calibration, key, stored->provenance, camera.now).warnings)
        report.warnings << QStringLiteral("calibration: ") + w;
    report.warnings += reading.warnings;

    const CalibratedSpectrum calibrated = onCalibratedAxis(camera.stream.region.firstColumn, reading.values, *calibration);
    if (!calibrated.spectrum)
        return said.fail(exitFailure, QStringLiteral("no spectrum: ") + calibrated.why);
    if (report.dark.startsWith(QStringLiteral("not applied")))
        said.fail(0, QStringLiteral("dark ") + report.dark);
    if (report.response.startsWith(QStringLiteral("not applied")))
        said.fail(0, QStringLiteral("response ") + report.response);
    for (const QString &w : report.warnings)
        said.fail(0, QStringLiteral("warning: ") + w);
    try {
        if (options.format == SpectrumFormat::Fits) {
            writeFits(options.output, *calibrated.spectrum, report);
            return 0;
        }
        const QString problem =
            writeOutput(options.output, spectrumText(options.format, *calibrated.spectrum, report, options.resampleNm));
        return problem.isEmpty() ? 0 : said.fail(exitFailure, problem);
    } catch (const std::exception &e) {
        return said.fail(exitFailure, QString::fromUtf8(e.what()));
    }
}

} // namespace dunel::spectrum_commands
