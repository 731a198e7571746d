/*
 * Scores how alike two spectra are in shape, and scales one for drawing over the other. The two
 * need not share a grid: the score asks the saved spectrum for its value at each live wavelength,
 * and the scaling compares only the two maxima.
 */
#include "spectrum/spectrum_match.h"

#include <algorithm>
#include <cmath>

namespace dunel::spectrum {

std::optional<double> matchScore(const Spectrum &live, const Spectrum &saved)
{
    if (live.empty() || saved.empty())
        return std::nullopt;
    std::vector<double> a, b;
    for (std::size_t i = 0; i < live.size(); ++i) {
        const double nm = live.wavelengths()[i];
        if (nm >= saved.firstNm() && nm <= saved.lastNm()) {
            a.push_back(live.values()[i]);
            b.push_back(saved.valueAt(nm));
        }
    }
    if (a.size() < 3)
        return std::nullopt;
    const double n = static_cast<double>(a.size());
    double meanA = 0, meanB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        meanA += a[i] / n;
        meanB += b[i] / n;
    }
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    // Flat to rounding: no shape to correlate.
    const auto flat = [n](double squares, const std::vector<double> &v) {
        double largest = 0;
        for (const double x : v)
            largest = std::max(largest, std::abs(x));
        // Flat means a root mean square deviation of at most 1e-12 of the largest magnitude; all
        // zeros give 0 > 0 and count as flat. The negated comparison makes a NaN sum flat too.
        return !(squares > n * std::pow(1e-12 * largest, 2));
    };
    if (flat(aa, a) || flat(bb, b))
        return std::nullopt;
    // Rounding can carry the quotient slightly past 1 or -1.
    return std::clamp(ab / std::sqrt(aa * bb), -1.0, 1.0);
}

Spectrum scaledToMatch(const Spectrum &saved, const Spectrum &live)
{
    if (saved.empty() || live.empty())
        return saved;
    double liveTop = 0, savedTop = 0;
    for (const double v : live.values())
        liveTop = std::max(liveTop, v);
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const double nm = saved.wavelengths()[i];
        if (nm >= live.firstNm() && nm <= live.lastNm())
            savedTop = std::max(savedTop, saved.values()[i]);
    }
    // Both maxima start at 0, so a side with no positive value in range stops here, before the
    // division.
    if (!(liveTop > 0) || !(savedTop > 0))
        return saved;
    std::vector<double> values = saved.values();
    // The factor applies to the whole saved spectrum: with maxima 50 live and 200 saved it is
    // 0.25, and a saved 400 outside the live range becomes 100.
    for (double &v : values)
        v *= liveTop / savedTop;
    return Spectrum(saved.wavelengths(), std::move(values));
}

} // namespace dunel::spectrum
