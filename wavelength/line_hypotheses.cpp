#include "wavelength/line_hypotheses.h"

#include "wavelength/best_candidates.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dunel::wavelength::matching {
namespace {

// Each scoring peak within the search tolerance of any line of the lamp
// counts: a peak of two lines too close to be fitted by their centres
// (a partial blend) still lies that near them, and in a dense lamp most
// of the strong peaks are such. Only the refinement keeps to the lines a
// peak's centre can be fitted to.
double linearScore(const MatchContext &context, double offset, double dispersion)
{
    const auto &lines = context.lines; // by wavelength
    const double tolerance = std::max(searchTolerance * std::abs(dispersion), floorTolerance);
    double score = 0;
    for (std::size_t p : context.scoring) {
        const double nm = offset + dispersion * context.peaks[p].position;
        const auto above = std::lower_bound(lines.begin(), lines.end(), nm,
                                            [](const ReferenceLine &l, double v) { return l.nm < v; });
        double distance = INFINITY;
        if (above != lines.end())
            distance = above->nm - nm;
        if (above != lines.begin())
            distance = std::min(distance, nm - std::prev(above)->nm);
        const double r = distance / tolerance;
        if (r < 1)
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
                    keepBest(kept, h, refinedHypotheses, [](const Hypothesis &k) { return k.score; }, sameAs);
                }
            }
        }
    }
    return kept;
}

} // namespace dunel::wavelength::matching
