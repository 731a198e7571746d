#include "wavelength/line_hypotheses.h"

#include <algorithm>
#include <cmath>

namespace dunel::wavelength::matching {
namespace {

double linearScore(const MatchContext &context, double offset, double dispersion)
{
    const std::size_t bin = context.bins.binOf(dispersion);
    const double tolerance = std::max(searchTolerance * std::abs(dispersion), floorTolerance);
    double score = 0;
    for (std::size_t p : context.scoring) {
        const double nm = offset + dispersion * context.peaks[p].position;
        const std::size_t line = context.bins.nearest(bin, nm);
        if (line == candidates::LineBins::npos)
            continue;
        const double r = (nm - context.lines[line].nm) / tolerance;
        if (std::abs(r) < 1)
            score += 1 - r * r;
    }
    return score;
}

} // namespace

std::vector<Hypothesis> linearHypotheses(const MatchContext &context)
{
    const auto &peaks = context.peaks;
    const auto &lines = context.lines;
    const auto &bins = context.bins;
    std::vector<Hypothesis> kept;
    const std::size_t strong = std::min(peaks.size(), hypothesisPeaks);
    if (strong < 2)
        return kept;
    const auto sameAs = [&](const Hypothesis &a, const Hypothesis &b) {
        const double tolerance = std::max(searchTolerance * std::abs(a.dispersion), floorTolerance);
        for (std::size_t p : {std::size_t{0}, strong - 1}) {
            const double x = peaks[p].position;
            if (std::abs((a.offset + a.dispersion * x) - (b.offset + b.dispersion * x)) > tolerance)
                return false;
        }
        return a.dispersion * b.dispersion > 0;
    };
    for (std::size_t a = 0; a < strong; ++a) {
        for (std::size_t b = 0; b < strong; ++b) {
            const double span = peaks[b].position - peaks[a].position;
            if (!(span > 1))
                continue;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                for (std::size_t j = 0; j < lines.size(); ++j) {
                    if (i == j)
                        continue;
                    const double dispersion = (lines[j].nm - lines[i].nm) / span;
                    const double size = std::abs(dispersion);
                    if (size < context.settings.minDispersion || size > context.settings.maxDispersion)
                        continue;
                    const std::size_t bin = bins.binOf(dispersion);
                    if (!bins.usable(bin, i) || !bins.usable(bin, j))
                        continue;
                    Hypothesis h{lines[i].nm - dispersion * peaks[a].position, dispersion, 0, peaks[a].position,
                                 peaks[b].position};
                    h.score = linearScore(context, h.offset, h.dispersion);
                    if (kept.size() == refinedHypotheses && h.score <= kept.back().score)
                        continue;
                    const auto same =
                        std::find_if(kept.begin(), kept.end(), [&](const Hypothesis &k) { return sameAs(k, h); });
                    if (same != kept.end()) {
                        if (h.score <= same->score)
                            continue;
                        kept.erase(same);
                    }
                    kept.insert(std::upper_bound(kept.begin(), kept.end(), h,
                                                 [](const auto &x, const auto &y) { return x.score > y.score; }),
                                h);
                    if (kept.size() > refinedHypotheses)
                        kept.pop_back();
                }
            }
        }
    }
    return kept;
}

} // namespace dunel::wavelength::matching
