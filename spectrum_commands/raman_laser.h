#pragma once

// The laser of `dunel spectrum --laser`: typed, or the region's strongest
// line (the laser's own, Rayleigh-scattered line) found on the calibration.

#include "measure/calibration.h"
#include "spectrum_commands/calibrated_spectrum.h"
#include "spectrum_commands/measure_options.h"

#include <QString>

#include <optional>

namespace dunel::spectrum_commands {

struct FoundLaser {
    double nm = 0;   // in air
    QString from;    // "typed", "the strongest line, at column 497.76"
};

// Nothing when the strongest line is asked for and no line stands out of
// the noise (wavelength/line_peaks' threshold); a column without a value
// counts as nothing there.
std::optional<FoundLaser> findLaser(const LaserChoice &choice, int firstColumn, const ColumnValues &values,
                                    const measure::Calibration &calibration);

} // namespace dunel::spectrum_commands
