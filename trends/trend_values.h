#pragma once

#include "measure/profile.h"
#include "trends/trend.h"
#include "trends/trend_axis.h"

#include <optional>
#include <vector>

namespace dunel::trends {

// What absorbance reads besides the profile: the reference (the light
// without the sample) and the dark, each a profile of the same columns; an
// empty dark is none.
struct AbsorbanceReference {
    measure::Profile reference;
    measure::Profile dark;
};

// One trend of one profile (sample i at axis.at(i)); nothing where it has no
// value. Between samples the profile is taken as straight lines, so areas
// and centroids count the parts of the end samples' intervals that fall in
// the range, and a value between two columns is interpolated.
//   peak, fwhm: the highest sample in the range is the top, the lowest the
//     base; the centre is measure::peakCentre's, the width between the two
//     interpolated crossings of half the height above the base. None when the
//     range holds no top (the profile rises further beyond its end) or a
//     crossing is beyond the profile or a gap.
//   centroid, integral, ratio: none when the range reaches beyond the
//     profile or crosses a gap (a part of the band missing would pass for a
//     weaker band), or when the divisor is zero. No baseline is taken off:
//     subtract a dark first where the background matters.
//   value, absorbance: none beyond the profile or at a gap; absorbance none
//     without a reference, or where the reference does not rise above the
//     dark or the signal is at or below it.
// Units: positions and widths in the axis's unit; an integral in the
// profile's unit times the axis's.
std::optional<double> trendValue(const Trend &trend, const TrendAxis &axis, const measure::Profile &profile,
                                 const AbsorbanceReference *reference = nullptr);

std::vector<std::optional<double>> trendValues(const std::vector<Trend> &trends, const TrendAxis &axis,
                                               const measure::Profile &profile,
                                               const AbsorbanceReference *reference = nullptr);

} // namespace dunel::trends
