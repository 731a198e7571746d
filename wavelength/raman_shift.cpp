#include "wavelength/raman_shift.h"

namespace dunel::wavelength {
namespace {

constexpr double nmPerCm = 1e7;

// n − 1 of standard air at a wavenumber s in µm⁻¹ (s from the air
// wavelength for airToVacuum: Piskunov's inversion of Birch and Downs).
double refractivityAtAir(double s2)
{
    return 8.336624212083e-5 + 2.408926869968e-2 / (130.1065924522 - s2) + 1.599740894897e-4 / (38.92568793293 - s2);
}

// The same from the vacuum wavelength (Birch and Downs 1994, in Morton's
// form, 2000).
double refractivityAtVacuum(double s2)
{
    return 8.34254e-5 + 2.406147e-2 / (130 - s2) + 1.5998e-4 / (38.9 - s2);
}

double squaredWavenumberMicrons(double nm)
{
    const double s = 1e3 / nm; // µm⁻¹
    return s * s;
}

} // namespace

double airToVacuum(double airNm)
{
    return airNm * (1 + refractivityAtAir(squaredWavenumberMicrons(airNm)));
}

double vacuumToAir(double vacuumNm)
{
    return vacuumNm / (1 + refractivityAtVacuum(squaredWavenumberMicrons(vacuumNm)));
}

double ramanShift(double laserNm, double nm)
{
    return nmPerCm / airToVacuum(laserNm) - nmPerCm / airToVacuum(nm);
}

double wavelengthOfShift(double laserNm, double shift)
{
    return vacuumToAir(nmPerCm / (nmPerCm / airToVacuum(laserNm) - shift));
}

} // namespace dunel::wavelength
