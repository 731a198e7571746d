/*
 * Weighs a mapping by carrying peak columns through its polynomial and comparing the results with
 * the lamp's lines in nm. Tolerances are set in columns, so each check scales them by a
 * dispersion, local for one peak or averaged over the matched stretch, and keeps a floor in nm.
 * The checks only read the context and the mapping, so their order is free, but they take the
 * first and last match as the outermost ones.
 */
#include "wavelength/mapping_evidence.h"

#include "wavelength/line_strengths.h"

#include <algorithm>
#include <cmath>

namespace dunel::wavelength::matching {
namespace {

using measure::polynomialAt;
using measure::polynomialSlopeAt;

// Lines this strong a share of the lamp's strongest are expected to show.
constexpr double expectedShare = 0.1;

// The stretch between a mapping's first and last matched line.
struct MatchedSpan {
    double lowNm = 0, highNm = 0;
    double dispersion = 0; // nm per column over the stretch, signed
};

// Needs two matches at different columns, or the dispersion divides by zero; callers return early
// below two matches. A falling mapping, 600 nm at column 100 and 500 nm at 300, gives 500 to 600
// and −0.5 nm per column.
MatchedSpan spanOf(const LineMapping &mapping)
{
    const auto &c = mapping.fit.coefficients;
    const double from = mapping.matches.front().column;
    const double to = mapping.matches.back().column;
    const double a = polynomialAt(c, from), b = polynomialAt(c, to);
    return {std::min(a, b), std::max(a, b), (b - a) / (to - from)};
}

} // namespace

bool explained(const MatchContext &context, const LineMapping &mapping, std::size_t peak)
{
    if (std::any_of(mapping.matches.begin(), mapping.matches.end(),
                    [&](const LineMatch &m) { return m.peak == peak; }))
        return true;
    const auto &c = mapping.fit.coefficients;
    const double x = context.peaks[peak].position;
    const double slope = polynomialSlopeAt(c, x);
    // At 0.5 nm per column this allows 0.75 nm; at 0.1 the floor of 0.3 nm replaces 0.15.
    const double tolerance = std::max(fitTolerance * std::abs(slope), floorTolerance);
    return context.bins.explains(context.bins.binOf(slope), polynomialAt(c, x), tolerance);
}

double unexplainedPeaks(const MatchContext &context, const LineMapping &mapping)
{
    double unexplained = 0;
    for (std::size_t p : context.scoring)
        unexplained += explained(context, mapping, p) ? 0 : 1;
    return unexplained;
}

std::size_t missingLines(const MatchContext &context, const LineMapping &mapping)
{
    if (mapping.matches.size() < 2)
        return 0;
    const auto &c = mapping.fit.coefficients;
    const MatchedSpan span = spanOf(mapping);
    const auto &bins = context.bins;
    const std::size_t bin = bins.binOf(span.dispersion);
    const double tolerance = std::max(searchTolerance * std::abs(span.dispersion), floorTolerance);
    std::vector<double> seen;
    // Every peak counts here, not just the scoring ones, so a line showing only a faint peak is
    // not missing.
    for (const auto &peak : context.peaks)
        seen.push_back(polynomialAt(c, peak.position));
    std::size_t missing = 0;
    for (std::size_t i = 0; i < context.lines.size(); ++i) {
        const double nm = context.lines[i].nm;
        if (context.candidates[i].blend() || nm <= span.lowNm || nm >= span.highNm
            || context.lines[i].intensity < expectedShare * context.strongest)
            continue;
        // A line blended with a neighbour shows a peak within its reach.
        const bool alone = bins.usable(bin, i);
        const double near = tolerance + (alone ? 0 : bins.reach(bin));
        const auto peakWithin = [&](double low, double high) {
            return std::any_of(seen.begin(), seen.end(), [&](double v) { return v >= low && v <= high; });
        };
        if (peakWithin(nm - near, nm + near))
            continue;
        // Merged with a neighbour into one wide or clipped top, a line
        // makes no peak of its own; the top is then somewhere between.
        bool merged = false;
        // For the first line i - 1 wraps to the largest size_t, which the bound check drops like a
        // neighbour past the end.
        for (std::size_t j : {i - 1, i + 1}) {
            if (j >= context.lines.size())
                continue;
            const double other = context.lines[j].nm;
            // A joined profile is not enough: some peak must also fall between the two lines,
            // within tolerance.
            merged = merged
                     || (peakWithin(std::min(nm, other) - tolerance, std::max(nm, other) + tolerance)
                         && context.signal.joined(c, nm, other));
        }
        if (!merged)
            ++missing;
    }
    return missing;
}

double intensityDisagreement(const MatchContext &context, const LineMapping &mapping)
{
    if (mapping.matches.size() < 2)
        return 0;
    const auto &c = mapping.fit.coefficients;
    const MatchedSpan span = spanOf(mapping);
    const double dispersion = std::abs(span.dispersion);
    const double width = std::max(context.lineWidth, 1.25) * dispersion;
    const double tolerance = std::max(fitTolerance * dispersion, floorTolerance);
    struct Group {
        double nm = 0, low = 0, high = 0, table = 0, seen = 0;
    };
    std::vector<Group> groups;
    for (const auto &line : context.table) {
        if (line.nm < span.lowNm - tolerance || line.nm > span.highNm + tolerance)
            continue;
        // Relies on the table ascending by wavelength. The gap runs from the group's last line, so
        // groups chain: at a width of 0.5 nm, lines at 500, 500.4 and 500.8 make one group.
        if (!groups.empty() && line.nm - groups.back().high < width) {
            Group &g = groups.back();
            // Uses the sum before this line is added, so it must precede the update of g.table:
            // intensities 100 at 500 nm and 300 at 500.4 centre on 500.3.
            g.nm = (g.nm * g.table + line.nm * line.intensity) / (g.table + line.intensity);
            g.high = line.nm;
            g.table += line.intensity;
        } else {
            groups.push_back({line.nm, line.nm, line.nm, line.intensity, 0});
        }
    }
    double weakest = INFINITY;
    for (std::size_t p : context.scoring) {
        const auto &peak = context.peaks[p];
        weakest = std::min(weakest, peak.prominence);
        const double nm = polynomialAt(c, peak.position);
        // One peak may count for several close groups; each keeps its tallest, and 0 marks a group
        // without a peak.
        for (auto &g : groups)
            if (nm >= g.low - tolerance && nm <= g.high + tolerance)
                g.seen = std::max(g.seen, peak.prominence);
    }
    std::vector<GroupStrength> strengths;
    for (const auto &g : groups)
        strengths.push_back({g.nm, g.table, g.seen});
    return strengthDisagreements(strengths, weakest);
}

} // namespace dunel::wavelength::matching
