#pragma once

// Planck's law for a blackbody, with the radiation constants CIE 15 uses for
// the Planckian radiator (the reference illuminant of colour rendering and
// the locus of correlated colour temperature).
//
//   planckRadiance(560, 2856)          // W·m⁻²·sr⁻¹·nm⁻¹
//   blackbody(2856, uniformGrid(380, 780, 1))

#include "spectrum/spectrum.h"

#include <vector>

namespace dunel::spectrum {

// CIE 15: c2 = 1.4388·10⁻² m·K. (CODATA's 1.438777·10⁻² moves the locus by
// less than 0.01 % in temperature; CIE's value keeps results comparable with
// the published tables.)
inline constexpr double secondRadiationConstant = 1.4388e-2;   // m·K
// c1L = 2hc², the first radiation constant for spectral radiance.
inline constexpr double firstRadiationConstantL = 1.191042972e-16; // W·m²·sr⁻¹

// Spectral radiance of a blackbody at temperatureK, per nm of wavelength.
// Throws InvalidSpectrum for a temperature or wavelength that is not a
// positive finite number.
double planckRadiance(double wavelengthNm, double temperatureK);

// The blackbody's spectral radiance on a grid (strictly increasing nm).
Spectrum blackbody(double temperatureK, const std::vector<double> &gridNm);

} // namespace dunel::spectrum
