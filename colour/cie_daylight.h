#pragma once

// CIE daylight at a correlated colour temperature (CIE 15): its chromaticity
// from the temperature, then S0 + M1·S1 + M2·S2 from colord's daylight
// components.

#include "colour/tristimulus.h"
#include "spectrum/spectrum.h"

namespace dunel::colour {

inline constexpr double lowestDaylightK = 4000;
inline constexpr double highestDaylightK = 25000;

// Throws std::domain_error outside 4000–25000 K, where CIE 15's formula
// for the chromaticity is not defined.
Chromaticity daylightChromaticity(double temperatureK);

// On the components' own 5 nm grid (300–830 nm). M1 and M2 are not rounded:
// CIE 13.3's reference illuminant is the daylight of the test source's own
// temperature, not one of the tabulated D illuminants.
spectrum::Spectrum cieDaylight(double temperatureK);

} // namespace dunel::colour
