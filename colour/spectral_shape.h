#pragma once

// Where a spectrum's strongest peak lies and how wide it is, on the
// spectrum's own points.

#include "spectrum/spectrum.h"

#include <optional>

namespace dunel::colour {

struct StrongestPeak {
    // The vertex of the parabola through the highest point and its
    // neighbours (the highest point itself at either end).
    double peakNm = 0;
    double peakValue = 0;
    // Between the half-maximum crossings either side of the peak, found by
    // linear interpolation; nothing when the spectrum ends before the value
    // falls to half on that side.
    std::optional<double> fwhmNm;
    // ∫λ·S/∫S between the half-maximum crossings around the peak (the
    // spectrum straight between points), so neighbouring peaks do not pull
    // it.
    double centroidNm = 0;
};

// Nothing when no value is above zero.
std::optional<StrongestPeak> strongestPeak(const spectrum::Spectrum &spectrum);

} // namespace dunel::colour
