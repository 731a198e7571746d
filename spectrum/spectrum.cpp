/*
 * Checks spectra when they are built and brings them to other wavelength grids by linear
 * interpolation. Lookup and step arithmetic rely on the constructor's promise of at least two
 * finite, rising points, so later calls test only for the empty default state. To resample to a
 * step, the range is narrowed to multiples of it, uniformGrid lays out the points, valueAt reads
 * each one, and the constructor checks the result again.
 */
#include "spectrum/spectrum.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace dunel::spectrum {

namespace {

void requireNotEmpty(const Spectrum &spectrum)
{
    if (spectrum.empty())
        throw InvalidSpectrum("the spectrum has no points");
}

std::string number(double value)
{
    std::string text = std::to_string(value);
    // to_string gives six decimals. The point stops the search, so 500.000000 is cut to "500." and
    // then to 500, keeping the zeros of the whole number.
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

} // namespace

Spectrum::Spectrum(std::vector<double> wavelengthsNm, std::vector<double> values)
    : wavelengths_(std::move(wavelengthsNm)), values_(std::move(values))
{
    // Sizes are compared first because the loop below reads both vectors with one index.
    if (wavelengths_.size() != values_.size())
        throw InvalidSpectrum(std::to_string(wavelengths_.size()) + " wavelengths but "
                              + std::to_string(values_.size()) + " values");
    if (wavelengths_.size() < 2)
        throw InvalidSpectrum("a spectrum needs at least two points, this has "
                              + std::to_string(wavelengths_.size()));
    for (std::size_t i = 0; i < wavelengths_.size(); ++i) {
        if (!std::isfinite(wavelengths_[i]) || !(wavelengths_[i] > 0))
            throw InvalidSpectrum("wavelength " + std::to_string(i + 1) + " is not a positive finite number");
        if (!std::isfinite(values_[i]))
            throw InvalidSpectrum("the value at " + number(wavelengths_[i]) + " nm is not a finite number");
        // Equal neighbours are refused too, as valueAt() divides by the distance between them.
        if (i > 0 && !(wavelengths_[i] > wavelengths_[i - 1]))
            throw InvalidSpectrum("wavelength " + number(wavelengths_[i]) + " nm does not follow "
                                  + number(wavelengths_[i - 1]) + " nm upwards");
    }
}

double Spectrum::firstNm() const
{
    requireNotEmpty(*this);
    return wavelengths_.front();
}

double Spectrum::lastNm() const
{
    requireNotEmpty(*this);
    return wavelengths_.back();
}

bool Spectrum::covers(double fromNm, double toNm) const noexcept
{
    return !empty() && wavelengths_.front() <= fromNm && toNm <= wavelengths_.back();
}

double Spectrum::valueAt(double nm) const
{
    requireNotEmpty(*this);
    // These two tests repeat the end values, and they leave upper_bound a wavelength strictly
    // between the ends, so that both i - 1 and i are valid.
    if (nm <= wavelengths_.front())
        return values_.front();
    if (nm >= wavelengths_.back())
        return values_.back();
    // With points 400, 410, 420 and values 0.1, 0.5, 0.2, asking for 412.5 finds 420, so i is 2, t
    // is 0.25 and the result is 0.425. A wavelength equal to a point gives t = 0 and that point's
    // own value.
    const auto above = std::upper_bound(wavelengths_.begin(), wavelengths_.end(), nm);
    const auto i = static_cast<std::size_t>(above - wavelengths_.begin());
    const double x0 = wavelengths_[i - 1];
    const double x1 = wavelengths_[i];
    const double t = (nm - x0) / (x1 - x0);
    return values_[i - 1] + t * (values_[i] - values_[i - 1]);
}

Resampled resample(const Spectrum &spectrum, const std::vector<double> &gridNm, Beyond beyond)
{
    requireNotEmpty(spectrum);
    Resampled result;
    std::vector<double> values;
    values.reserve(gridNm.size());
    for (const double nm : gridNm) {
        const bool outside = nm < spectrum.firstNm() || nm > spectrum.lastNm();
        // The flag is set whichever way the outside is filled, so a caller learns of it with
        // Beyond::Zero too.
        result.extrapolated = result.extrapolated || outside;
        values.push_back(outside && beyond == Beyond::Zero ? 0.0 : spectrum.valueAt(nm));
    }
    // The constructor refuses a grid that does not rise or has fewer than two points.
    result.spectrum = Spectrum(gridNm, std::move(values));
    return result;
}

std::vector<double> uniformGrid(double firstNm, double lastNm, double stepNm)
{
    if (!std::isfinite(firstNm) || !std::isfinite(lastNm) || !std::isfinite(stepNm) || !(stepNm > 0))
        throw InvalidSpectrum("a grid needs finite ends and a positive step");
    // The small allowance saves an end that division leaves just short: 0.3 / 0.1 comes out
    // slightly below 3, and floor alone would drop the last point. Ends in falling order give a
    // negative count and are refused below.
    const double steps = std::floor((lastNm - firstNm) / stepNm + 1e-6);
    if (steps < 1)
        throw InvalidSpectrum("the grid from " + number(firstNm) + " to " + number(lastNm) + " nm by "
                              + number(stepNm) + " nm has fewer than two points");
    // Tested while still a double, so a huge or infinite count is refused before the conversion
    // and the allocation.
    if (steps > 1e7)
        throw InvalidSpectrum("the grid from " + number(firstNm) + " to " + number(lastNm) + " nm by "
                              + number(stepNm) + " nm has too many points");
    const auto count = static_cast<std::size_t>(steps) + 1;
    std::vector<double> grid(count);
    // Each point from the first, so that rounding does not add up.
    for (std::size_t i = 0; i < count; ++i)
        grid[i] = firstNm + static_cast<double>(i) * stepNm;
    return grid;
}

Spectrum resampledToStep(const Spectrum &spectrum, double stepNm)
{
    requireNotEmpty(spectrum);
    if (!std::isfinite(stepNm) || !(stepNm > 0))
        throw InvalidSpectrum("a resampling step must be a positive number of nm");
    // Rounds inwards to multiples of the step: a range of 380.2 to 400.3 with step 0.5 becomes
    // 380.5 to 400. The 1e-9 keeps an end that already is a multiple but divides slightly off.
    const double first = std::ceil(spectrum.firstNm() / stepNm - 1e-9) * stepNm;
    const double last = std::floor(spectrum.lastNm() / stepNm + 1e-9) * stepNm;
    auto grid = uniformGrid(first, last, stepNm);
    // Rounding must not put the ends a hair outside the range.
    grid.front() = std::max(grid.front(), spectrum.firstNm());
    grid.back() = std::min(grid.back(), spectrum.lastNm());
    // The flag can be dropped because the grid's ends were just held within the range.
    return resample(spectrum, grid).spectrum;
}

bool isUniform(const Spectrum &spectrum)
{
    requireNotEmpty(spectrum);
    const auto &w = spectrum.wavelengths();
    const double step = (w.back() - w.front()) / static_cast<double>(w.size() - 1);
    for (std::size_t i = 0; i < w.size(); ++i) {
        // Each point is compared with its place counted from the first, not with its neighbour, so
        // small errors that add up along the axis are caught. For 400, 401.1, 402 the step is 1
        // and the middle point is off by 0.1, so the answer is false.
        if (std::abs(w[i] - (w.front() + static_cast<double>(i) * step)) > 1e-6 * step)
            return false;
    }
    return true;
}

} // namespace dunel::spectrum
