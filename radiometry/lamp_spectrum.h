#pragma once

// The spectrum of the lamp a response is measured with, by the name the
// user gives:
//   blackbody:K   a halogen or tungsten lamp as a Planckian radiator at K kelvin
//   a             CIE illuminant A (colord-data's table)
//   FILE          a spectrum file dunel reads (CSV, CGATS, JCAMP-DX, FITS)
//
//   lampSpectrum("blackbody:2856")      // throws RadiometryError with the reason

#include "spectrum/spectrum.h"

#include <string_view>

namespace dunel::radiometry {

// Blackbodies are given over what a silicon sensor sees.
inline constexpr double lampFromNm = 300, lampToNm = 1100;
inline constexpr double lowestLampKelvin = 500, highestLampKelvin = 30000;

spectrum::Spectrum lampSpectrum(std::string_view name);

} // namespace dunel::radiometry
