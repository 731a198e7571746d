/*
 * Turns a profile into candidate lines with a centre, a prominence and a width. The noise estimate
 * feeds the threshold, the threshold gates the peak finder, and each peak found is then measured
 * for width on the same profile. The list leaves sorted by prominence, which typicalLineWidth
 * relies on when it takes the first entries as the strongest.
 */
#include "wavelength/line_peaks.h"

#include "measure/peaks.h"

#include <algorithm>
#include <cmath>

namespace dunel::wavelength {
namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    // For an even count this is the upper of the two middle values: 3 for 1, 2, 3, 4.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Width at half the prominence above the base, between the crossings
// interpolated on each side.
double widthAtHalf(const measure::Profile &p, int top, double prominence)
{
    const double half = p[static_cast<std::size_t>(top)] - prominence / 2;
    const auto crossing = [&](int step) {
        int i = top;
        while (true) {
            const int next = i + step;
            // At the profile's end or a column without a value the walk stops, and the last column
            // reached stands in for the crossing.
            if (next < 0 || next >= static_cast<int>(p.size()) || !measure::hasValue(p[static_cast<std::size_t>(next)]))
                return static_cast<double>(i);
            const double a = p[static_cast<std::size_t>(i)];
            const double b = p[static_cast<std::size_t>(next)];
            // With half at 50, a at 70 and b at 30, the crossing lies half a column beyond i. The
            // floor on a − b keeps the division finite.
            if (b <= half)
                return i + step * (a - half) / std::max(a - b, 1e-12);
            i = next;
        }
    };
    return crossing(+1) - crossing(-1);
}

} // namespace

double profileNoise(const measure::Profile &profile)
{
    std::vector<double> steps;
    steps.reserve(profile.size());
    for (std::size_t i = 1; i < profile.size(); ++i)
        if (measure::hasValue(profile[i]) && measure::hasValue(profile[i - 1]))
            steps.push_back(std::abs(profile[i] - profile[i - 1]));
    // MAD of a difference of two Gaussians of σ: 0.6745 · √2 σ.
    return median(std::move(steps)) / (0.6745 * std::sqrt(2.0));
}

double peakThreshold(const measure::Profile &profile)
{
    double low = INFINITY, high = -INFINITY;
    for (double v : profile)
        if (measure::hasValue(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    // Without a single value low stays above high, so this catches an empty profile too.
    if (!(high > low))
        return 0;
    // Over a range of 1000, noise of 1 leaves the 2 % share in charge (20), while noise of 5
    // raises the threshold to 40.
    return std::max(8 * profileNoise(profile), 0.02 * (high - low));
}

std::vector<LinePeak> findLinePeaks(const measure::Profile &profile)
{
    const double threshold = peakThreshold(profile);
    if (!(threshold > 0))
        return {};
    std::vector<LinePeak> peaks;
    for (const auto &peak : measure::findPeaks(profile, {threshold, 2}))
        peaks.push_back({peak.position, peak.prominence, widthAtHalf(profile, peak.column, peak.prominence)});
    std::sort(peaks.begin(), peaks.end(), [](const auto &a, const auto &b) { return a.prominence > b.prominence; });
    return peaks;
}

double typicalLineWidth(const std::vector<LinePeak> &peaks, std::size_t strongest)
{
    std::vector<double> widths;
    for (std::size_t i = 0; i < std::min(peaks.size(), strongest); ++i)
        widths.push_back(peaks[i].fwhm);
    if (widths.empty())
        return 0;
    // Of 15 widths this is the fourth narrowest; with fewer than four it is the narrowest.
    const auto quartile = widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 4);
    std::nth_element(widths.begin(), quartile, widths.end());
    return *quartile;
}

} // namespace dunel::wavelength
