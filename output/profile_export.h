#pragma once

#include "measure/calibration.h"
#include "measure/measurement.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace dunel::profile {

struct ExportedChannel {
    QString name; // "red", ...
    measure::MeasuredProfile profile;
};

// A further axis for each column (a Raman shift): its name in the header
// and one value per line, from the first column on.
struct AxisColumn {
    std::string name;
    std::vector<double> values;
};

// The processed profile as CSV: the given '#' metadata lines, then one line
// per column with the column, its wavelength (when calibrated), the further
// axes, and raw, dark, reference and result of each channel. A value that
// does not exist (beyond the frame, no dark held, a ratio without
// reference) is an empty field.
std::string profileCsv(const std::string &metadata, int firstColumn,
                       const std::optional<measure::Calibration> &calibration,
                       const std::vector<ExportedChannel> &channels, const std::vector<AxisColumn> &axes = {});

} // namespace dunel::profile
