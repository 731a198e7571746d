#pragma once

#include "spectrum/spectrum.h"

#include <vector>

namespace dunel::spectrum {

// Air wavelengths (nm, standard air: 15 °C, 101.325 kPa, dry, 450 ppm CO2)
// to vacuum: λ_vac = n(λ) · λ_air, with the refractive index of standard air
// in the form Edlén's formula takes after Birch and Downs (1994), as
// inverted for air wavelengths by N. Piskunov for VALD (the VALD and IAU
// conversion). Good to about 10⁻⁸ in n from 200 nm to 2 µm.
double airToVacuum(double airNm);
double vacuumToAir(double vacuumNm);

// Raman shift in cm⁻¹ of light at nm excited by a laser at laserNm (both
// in air): the difference of their vacuum wavenumbers, positive for Stokes
// lines (longer than the laser), negative for anti-Stokes.
double ramanShift(double laserNm, double nm);
// The air wavelength that shows a shift of shift cm⁻¹ from the laser.
double wavelengthOfShift(double laserNm, double shift);
std::vector<double> ramanShifts(double laserNm, const std::vector<double> &nm);

// The spectrum at wavelengths evenly spaced in Raman shift from the laser,
// as many points as it has, between the shifts of its ends: the uniform
// axis of a Raman file.
Spectrum onUniformShiftGrid(const Spectrum &spectrum, double laserNm);
// On the multiples of stepCm within the spectrum's shifts (a CSV resampled
// in cm⁻¹); never extrapolated.
Spectrum resampledToShiftStep(const Spectrum &spectrum, double laserNm, double stepCm);
// Whether the shifts of its wavelengths are evenly spaced within a
// millionth of a step.
bool isUniformInShift(const Spectrum &spectrum, double laserNm);

// The lasers a Raman file or command takes (air nm): from the ultraviolet
// to the near infrared that a camera or a spectrometer's sensor sees.
constexpr double shortestLaserNm = 200, longestLaserNm = 2000;
bool isLaserWavelength(double nm);

} // namespace dunel::spectrum
