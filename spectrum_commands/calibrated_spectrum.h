#pragma once

#include "instrument/entries.h"
#include "measure/calibration.h"
#include "spectrum/spectrum.h"

#include <QString>

#include <optional>
#include <vector>

namespace dunel::spectrum_commands {

// One value per column from firstColumn on; none where the column gave none.
using ColumnValues = std::vector<std::optional<double>>;

// The values less the dark of the same columns. A column the dark does not
// cover, or where it has no value, has no value: an unsubtracted column
// beside subtracted ones would be a false step in the spectrum.
ColumnValues subtractDark(int firstColumn, const ColumnValues &values, const instrument::StoredDark &dark);

struct CalibratedSpectrum {
    std::optional<spectrum::Spectrum> spectrum;
    QString why; // when there is none
};

// The columns that have a value at the calibration's wavelength of each
// (the column's centre at its whole index), in rising wavelength whichever
// way the spectrum runs across the sensor. Fewer than two such columns give
// no spectrum.
CalibratedSpectrum onCalibratedAxis(int firstColumn, const ColumnValues &values, const measure::Calibration &calibration);

} // namespace dunel::spectrum_commands
