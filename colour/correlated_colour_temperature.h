#pragma once

// Correlated colour temperature and Duv by Ohno's method (Ohno 2014, LEUKOS
// 10:1): the Planckian locus of the CIE 1931 observer tabulated at 1 %
// steps of temperature, the nearest entry found, and the nearest point of
// the locus then refined between that entry's neighbours. Ohno's cascade
// refines with finer tables; the golden-section search here converges on
// the same nearest point, to well under 0.01 K, without his correction
// factors for coarse tables.
//
// The locus is summed finely over 380–780 nm, the range the source's own
// tristimulus values are summed on, so that a blackbody gives its own
// temperature and a Duv of 0.

#include "colour/tristimulus.h"

#include <optional>

namespace dunel::colour {

inline constexpr double lowestCctK = 1000;
inline constexpr double highestCctK = 25000;

// CIE 1960 (u, v) of a blackbody at temperatureK.
Uv planckianUv(double temperatureK);

struct CorrelatedColourTemperature {
    double kelvin = 0;
    // Signed distance from the locus in CIE 1960 uv; positive above it
    // (towards green), negative below (towards magenta).
    double duv = 0;
};

// Nothing when the nearest point of the locus lies outside 1000–25000 K
// (by more than 0.5 K, so that rounding does not turn away a source at
// either end).
std::optional<CorrelatedColourTemperature> correlatedColourTemperature(const Uv &uv);

} // namespace dunel::colour
