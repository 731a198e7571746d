#pragma once

#include "measure/profile.h"

#include <cstddef>
#include <vector>

namespace dunel::wavelength {

// A peak of a lamp's profile that may be one of its lines.
struct LinePeak {
    double position = 0;   // sub-column centre, in the profile's columns
    double prominence = 0;
    double fwhm = 0;       // columns, from the half-height crossings
};

// The noise of a profile's values: the median absolute difference of
// neighbours, scaled to a Gaussian's standard deviation. Lines cover few
// columns, so they hardly move the median; a slow continuum neither.
double profileNoise(const measure::Profile &profile);

// How far a peak must stand out to be one: 8 times the noise and 2 % of
// the profile's range; 0 for a flat profile.
double peakThreshold(const measure::Profile &profile);

// The peaks that stand out of the noise: prominence at least 8 times the
// noise and 2 % of the profile's range, with the detector's sub-column
// centres. Strongest first.
std::vector<LinePeak> findLinePeaks(const measure::Profile &profile);

// The width of one line (columns, FWHM): the lower quartile of the widths
// of the strongest peaks (up to `strongest`), since blends of lines are
// wider. 0 without peaks.
double typicalLineWidth(const std::vector<LinePeak> &peaks, std::size_t strongest = 15);

} // namespace dunel::wavelength
