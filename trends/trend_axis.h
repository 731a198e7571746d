#pragma once

#include "measure/calibration.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace dunel::trends {

// Where each sample of a profile lies on the axis that trends' ranges are
// read on: its column, or its wavelength on a calibration. Made once per
// stream (or change of calibration), read on every profile.
class TrendAxis {
public:
    // Sample i at column firstColumn + i.
    static TrendAxis columns(int firstColumn, std::size_t count);
    // Sample i at the wavelength of column firstColumn + i.
    static TrendAxis wavelengths(const measure::Calibration &calibration, int firstColumn, std::size_t count);

    bool inNanometres() const { return calibration_.has_value(); }
    // "nm" or "columns", as the metadata says it.
    const char *unitName() const { return inNanometres() ? "nm" : "columns"; }
    std::size_t size() const { return positions_.size(); }
    double at(std::size_t index) const { return positions_[index]; }
    // A sub-sample index (a peak's centre) on the axis.
    double position(double index) const;

private:
    std::optional<measure::Calibration> calibration_;
    int firstColumn_ = 0;
    std::vector<double> positions_;
};

} // namespace dunel::trends
