#pragma once

// Dominant wavelength and excitation purity in the CIE 1931 xy diagram
// (CIE 15), against the equal-energy white (x = y = 1/3), the usual white of
// light sources. A point beyond the white from the purple line has a
// complementary wavelength instead.

#include "colour/tristimulus.h"

#include <optional>
#include <vector>

namespace dunel::colour {

inline constexpr Chromaticity equalEnergyWhite{1.0 / 3, 1.0 / 3};

struct DominantWavelength {
    double nm = 0;
    bool complementary = false; // nm is the complementary wavelength
    // Distance from the white to the point over the distance from the
    // white to the locus (or the purple line) in the point's direction.
    double purity = 0;
};

// Nothing for a point at the white itself.
std::optional<DominantWavelength> dominantWavelength(const Chromaticity &xy,
                                                     const Chromaticity &white = equalEnergyWhite);

// The spectral locus of the CIE 1931 observer at 1 nm over 380–780 nm.
struct LocusPoint {
    double nm;
    Chromaticity xy;
};
const std::vector<LocusPoint> &spectralLocus();

} // namespace dunel::colour
