#include "spectrum/planck.h"

#include <cmath>

namespace dunel::spectrum {

double planckRadiance(double wavelengthNm, double temperatureK)
{
    if (!std::isfinite(temperatureK) || !(temperatureK > 0))
        throw InvalidSpectrum("a blackbody needs a positive temperature");
    if (!std::isfinite(wavelengthNm) || !(wavelengthNm > 0))
        throw InvalidSpectrum("a blackbody's radiance needs a positive wavelength");
    const double metres = wavelengthNm * 1e-9;
    // expm1 keeps the long-wave, high-temperature end accurate; at the
    // short-wave, low-temperature end it overflows to infinity, whose
    // reciprocal is the radiance's true value to double precision: zero.
    const double perMetre = firstRadiationConstantL / std::pow(metres, 5)
        / std::expm1(secondRadiationConstant / (metres * temperatureK));
    return perMetre * 1e-9;
}

Spectrum blackbody(double temperatureK, const std::vector<double> &gridNm)
{
    std::vector<double> values;
    values.reserve(gridNm.size());
    for (const double nm : gridNm)
        values.push_back(planckRadiance(nm, temperatureK));
    return Spectrum(gridNm, std::move(values));
}

} // namespace dunel::spectrum
