#pragma once

// The region of `dunel spectrum` and `dunel response` through the
// radiometric chain, read only once the camera's stored wavelength
// calibration gave an axis to put it on.
//
//   auto read = readCalibrated(options, said, QStringLiteral("make one with ..."), Divide::ByResponse);
//   if (const auto *failed = std::get_if<SaidFailure>(&read)) return failed->exitCode;
//   auto &[camera, stored, calibration, reading] = std::get<CalibratedReading>(read);

#include "instrument/instrument_store.h"
#include "measure/calibration.h"
#include "spectrum_commands/camera_opening.h"
#include "spectrum_commands/linear_reading.h"

#include <QString>

#include <variant>

namespace dunel::spectrum_commands {

struct CalibratedReading {
    OpenedCamera camera;
    instrument::StoredCalibration stored;
    measure::Calibration calibration;
    LinearReading reading;
};

// Opens the store and the camera, fits the camera's stored calibration and
// reads the region. When no calibration is stored, the line says so and ends
// with whatToDo.
std::variant<CalibratedReading, SaidFailure> readCalibrated(const MeasureOptions &options, const Said &said,
                                                            const QString &whatToDo, Divide divide);

} // namespace dunel::spectrum_commands
