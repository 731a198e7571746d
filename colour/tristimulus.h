#pragma once

// CIE XYZ of a light source's spectrum and its chromaticity coordinates.
//
// The sums run over 380–780 nm on the spectrum's own wavelengths (the CIE
// tables are interpolated to them, as CIE 15 prescribes) and the tables' own
// 5 nm points (the spectrum interpolated there), weighted by the trapezoid
// rule so that an uneven camera axis counts each nm once. On a spectrum
// tabulated at the tables' points this is CIE 15's own summation. Where the
// spectrum does not reach 380 or 780 nm its nearest measured value is
// repeated (CIE 15's recommendation) and the result says so.

#include "spectrum/colord_data.h"
#include "spectrum/spectrum.h"

#include <vector>

namespace dunel::colour {

inline constexpr double visibleFirstNm = 380;
inline constexpr double visibleLastNm = 780;
// A calibrated axis that ends a rounding error short of a limit reaches it.
inline constexpr double reachSlackNm = 1e-6;

struct Tristimulus {
    double X = 0, Y = 0, Z = 0;
};

struct Chromaticity {
    double x = 0, y = 0;
};

// CIE 1960 UCS (u, v) and CIE 1976 UCS (u′, v′ = 1.5 v).
struct Uv {
    double u = 0, v = 0;
};

// The wavelengths and trapezoid weights (nm) a spectrum is summed on.
struct SummationGrid {
    std::vector<double> nm;
    std::vector<double> weight;
    bool extrapolated = false; // points added beyond the measured range
};
// Throws std::domain_error for a spectrum wholly outside 380–780 nm.
SummationGrid summationGrid(const spectrum::Spectrum &spectrum);

// Σ S·x̄·Δλ and so on on the grid, unnormalised (for a spectrum in
// W·sr⁻¹·m⁻²·nm⁻¹, 683·Y is the luminance in cd·m⁻²).
Tristimulus integrate(const spectrum::Spectrum &spectrum, const SummationGrid &grid,
                      const spectrum::ColourMatchingFunctions &observer);

// Throw std::domain_error when X + Y + Z (or X + 15Y + 3Z) is not positive.
Chromaticity chromaticity(const Tristimulus &xyz);
Uv uv1960(const Tristimulus &xyz);
Uv uv1960(const Chromaticity &xy);
Uv uvPrime(const Tristimulus &xyz);

} // namespace dunel::colour
