#pragma once

namespace dunel::wavelength {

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

} // namespace dunel::wavelength
