/*
 * Tabulates the axis position of each sample once, as a column or a calibrated wavelength, and
 * keeps what is needed to place points between samples.
 */
#include "trends/trend_axis.h"

namespace dunel::trends {

TrendAxis TrendAxis::columns(int firstColumn, std::size_t count)
{
    TrendAxis axis;
    axis.firstColumn_ = firstColumn;
    axis.positions_.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        axis.positions_.push_back(firstColumn + static_cast<double>(i));
    return axis;
}

TrendAxis TrendAxis::wavelengths(const measure::Calibration &calibration, int firstColumn, std::size_t count)
{
    TrendAxis axis;
    axis.calibration_ = calibration;
    axis.firstColumn_ = firstColumn;
    axis.positions_.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        axis.positions_.push_back(calibration.wavelengthAt(firstColumn + static_cast<double>(i)));
    return axis;
}

double TrendAxis::position(double index) const
{
    // With a first column of 100, index 2.5 is column 102.5; a calibration is evaluated there, not
    // interpolated between tabulated samples.
    const double column = firstColumn_ + index;
    return calibration_ ? calibration_->wavelengthAt(column) : column;
}

} // namespace dunel::trends
