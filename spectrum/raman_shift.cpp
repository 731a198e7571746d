#include "spectrum/raman_shift.h"

#include <algorithm>
#include <cmath>

namespace dunel::spectrum {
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
    // Morton's form is within 1e-8 of the inverse; two steps through the
    // air form make it airToVacuum's inverse to rounding, so that a shift
    // taken to a wavelength and back is the same shift (a file's uniform
    // Raman axis stays uniform).
    double air = vacuumNm / (1 + refractivityAtVacuum(squaredWavenumberMicrons(vacuumNm)));
    for (int step = 0; step < 2; ++step)
        air = vacuumNm / (1 + refractivityAtAir(squaredWavenumberMicrons(air)));
    return air;
}

double ramanShift(double laserNm, double nm)
{
    return nmPerCm / airToVacuum(laserNm) - nmPerCm / airToVacuum(nm);
}

double wavelengthOfShift(double laserNm, double shift)
{
    return vacuumToAir(nmPerCm / (nmPerCm / airToVacuum(laserNm) - shift));
}

std::vector<double> ramanShifts(double laserNm, const std::vector<double> &nm)
{
    std::vector<double> shifts;
    shifts.reserve(nm.size());
    for (const double w : nm)
        shifts.push_back(ramanShift(laserNm, w));
    return shifts;
}

Spectrum onUniformShiftGrid(const Spectrum &spectrum, double laserNm)
{
    if (spectrum.empty())
        throw InvalidSpectrum("the spectrum has no points");
    const double first = ramanShift(laserNm, spectrum.firstNm());
    const double last = ramanShift(laserNm, spectrum.lastNm());
    const std::size_t count = spectrum.size();
    std::vector<double> grid(count);
    for (std::size_t i = 0; i < count; ++i)
        grid[i] = wavelengthOfShift(laserNm, first + (last - first) * static_cast<double>(i) / static_cast<double>(count - 1));
    // Rounding must not put the ends a hair outside the range.
    grid.front() = spectrum.firstNm();
    grid.back() = spectrum.lastNm();
    return resample(spectrum, grid).spectrum;
}

Spectrum resampledToShiftStep(const Spectrum &spectrum, double laserNm, double stepCm)
{
    if (spectrum.empty())
        throw InvalidSpectrum("the spectrum has no points");
    if (!std::isfinite(stepCm) || !(stepCm > 0))
        throw InvalidSpectrum("a resampling step must be a positive number of cm⁻¹");
    const double first = std::ceil(ramanShift(laserNm, spectrum.firstNm()) / stepCm - 1e-9) * stepCm;
    const double last = std::floor(ramanShift(laserNm, spectrum.lastNm()) / stepCm + 1e-9) * stepCm;
    std::vector<double> grid;
    for (const double shift : uniformGrid(first, last, stepCm))
        grid.push_back(wavelengthOfShift(laserNm, shift));
    grid.front() = std::max(grid.front(), spectrum.firstNm());
    grid.back() = std::min(grid.back(), spectrum.lastNm());
    return resample(spectrum, grid).spectrum;
}

bool isUniformInShift(const Spectrum &spectrum, double laserNm)
{
    if (spectrum.empty())
        throw InvalidSpectrum("the spectrum has no points");
    const auto shifts = ramanShifts(laserNm, spectrum.wavelengths());
    const double step = (shifts.back() - shifts.front()) / static_cast<double>(shifts.size() - 1);
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        if (std::abs(shifts[i] - (shifts.front() + static_cast<double>(i) * step)) > 1e-6 * step)
            return false;
    }
    return true;
}

bool isLaserWavelength(double nm)
{
    return std::isfinite(nm) && nm >= shortestLaserNm && nm <= longestLaserNm;
}

} // namespace dunel::spectrum
