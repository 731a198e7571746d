#pragma once

// The colour rendering index of CIE 13.3: the fourteen test colour samples
// under the source and under a reference illuminant of the same correlated
// colour temperature (Planckian below 5000 K, CIE daylight from 5000 K),
// von Kries adapted in CIE 1960 uv, compared in CIE 1964 U*V*W*.
//   Ri = 100 − 4.6·ΔEi,   Ra = mean of R1 … R8.

#include "spectrum/spectrum.h"

#include <array>

namespace dunel::colour {

inline constexpr double daylightReferenceFromK = 5000;

struct ColourRendering {
    double ra = 0;
    std::array<double, 14> r{}; // R1 … R14
    // CIE 13.3 asks the source to lie within 5.4·10⁻³ of the reference in
    // CIE 1960 uv for the index to be meaningful.
    double chromaticityDistance = 0;
};

// cctK is the source's correlated colour temperature, 1000–25000 K
// (std::domain_error otherwise). The spectrum must be summable over
// 380–780 nm (see summationGrid).
ColourRendering colourRendering(const spectrum::Spectrum &source, double cctK);

// The reference illuminant CIE 13.3 compares a source of cctK with.
spectrum::Spectrum referenceIlluminant(double cctK);

} // namespace dunel::colour
