/*
 * Lists what a peak may stand for: each table line, and tight groups of neighbours that merge into
 * one peak at some dispersion. Line widths in nm grow with dispersion, so groups are sought bin by
 * bin. LineBins later decides from the same bins which candidates are usable where.
 */
#include "wavelength/line_candidates.h"

#include <utility>

namespace dunel::wavelength::candidates {

std::size_t binCount(const MatchSettings &settings)
{
    // From 0.05 to 5 this is 32.95 steps, rounded up to 33, plus one: 34 bins.
    return static_cast<std::size_t>(
               std::ceil(std::log(settings.maxDispersion / settings.minDispersion) / std::log(binRatio)))
           + 1;
}

double binDispersion(const MatchSettings &settings, std::size_t bin)
{
    // The bin's upper edge, hence its widest lines.
    return settings.minDispersion * std::pow(binRatio, static_cast<double>(bin) + 1);
}

std::vector<Candidate> candidatesOf(const std::vector<ReferenceLine> &lines, double lineWidth,
                                    const MatchSettings &settings)
{
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < lines.size(); ++i)
        candidates.push_back({lines[i], i, i, i});
    std::vector<std::pair<std::size_t, std::size_t>> blends;
    for (std::size_t bin = 0; bin < binCount(settings); ++bin) {
        // Must stay the same width as in LineBins, or blends would be judged differently there.
        const double width = std::max(lineWidth, 1.25) * binDispersion(settings, bin);
        for (std::size_t first = 0, last = 0; first < lines.size(); first = ++last) {
            while (last + 1 < lines.size() && lines[last + 1].nm - lines[last].nm < blendWidths * width)
                ++last;
            if (last == first || lines[last].nm - lines[first].nm > blendTight * width)
                continue;
            // Neighbouring bins often yield the same group; it is kept once.
            if (std::find(blends.begin(), blends.end(), std::pair(first, last)) == blends.end())
                blends.emplace_back(first, last);
        }
    }
    for (const auto &[first, last] : blends) {
        Candidate c{{0, 0, {}}, first, first, last};
        double weighted = 0;
        for (std::size_t i = first; i <= last; ++i) {
            weighted += lines[i].nm * lines[i].intensity;
            c.line.intensity += lines[i].intensity;
            if (lines[i].intensity > lines[c.owner].intensity)
                c.owner = i;
        }
        // The centre divides by this sum.
        if (!(c.line.intensity > 0))
            continue;
        // Lines at 500.0 and 500.4 with intensities 3 and 1 centre at 500.1.
        c.line.nm = weighted / c.line.intensity;
        c.line.emitter = lines[c.owner].emitter;
        candidates.push_back(c);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.line.nm < b.line.nm; });
    return candidates;
}

} // namespace dunel::wavelength::candidates
