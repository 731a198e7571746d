#pragma once

#include "measure/calibration.h"
#include "wavelength/line_matching.h"

#include <optional>
#include <vector>

namespace dunel::wavelength::matching {

struct MappingFit {
    std::optional<measure::Calibration> calibration;
    // The evidence asked for a degree whose curve turns back or bends
    // beyond a spectrometer's within the frame (calibration then holds the
    // best degree that does neither).
    bool turnsBack = false;
};

// Least squares over the matches, the degree (1 to highestDegree) by BIC
// among those the matches leave a residual to judge by; the curve must keep
// its direction over the frame's columns 0 to frameWidth − 1, and its
// dispersion change less than twofold there.
MappingFit fitMatches(const std::vector<LineMatch> &matches, int highestDegree, int frameWidth);

} // namespace dunel::wavelength::matching
