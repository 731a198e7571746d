#include "wavelength/line_matching.h"

#include "wavelength/line_hypotheses.h"
#include "wavelength/mapping_evidence.h"
#include "wavelength/mapping_fit.h"
#include "wavelength/match_context.h"
#include "wavelength/template_search.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace dunel::wavelength {
namespace {

using namespace matching;
using measure::polynomialAt;
using measure::polynomialSlopeAt;

// Guesses of the whole line pattern's place, refined beside the pairs'
// hypotheses.
constexpr std::size_t templateHypotheses = 20;

// The linear hypotheses through pairs of peaks and those of the template
// search over the whole pattern.
std::vector<Hypothesis> startingHypotheses(const MatchContext &context)
{
    std::vector<Hypothesis> starts = linearHypotheses(context);
    const MatchSettings &s = context.settings;
    const bool wholeFrame = s.lastColumn < s.firstColumn;
    for (const TemplateGuess &g :
         searchTemplate(context.peaks, context.table, std::max(s.minDispersion, templateMinDispersion),
                        std::min(s.maxDispersion, templateMaxDispersion), wholeFrame ? 0 : s.firstColumn,
                        wholeFrame ? std::max(s.frameWidth - 1, 1) : s.lastColumn, templateHypotheses))
        starts.push_back({g.offset, g.dispersion, g.match, g.from, g.to, g.curvature});
    return starts;
}

bool sameMatches(const std::vector<LineMatch> &x, const std::vector<LineMatch> &y)
{
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [](const LineMatch &u, const LineMatch &v) { return u.peak == v.peak && u.line == v.line; });
}

class Matcher {
public:
    Matcher(const measure::Profile &profile, int firstColumn, const std::vector<LinePeak> &peaks,
            const std::vector<ReferenceLine> &table, const MatchSettings &settings)
        : context_(profile, firstColumn, peaks, table, settings)
    {
    }

    std::vector<LineMapping> run() const
    {
        std::vector<LineMapping> mappings;
        for (const Hypothesis &h : startingHypotheses(context_)) {
            for (const bool outwards : {true, false}) {
                LineMapping mapping = refine(h, outwards);
                if (mapping.matches.size() < 2)
                    continue;
                const auto same = std::find_if(mappings.begin(), mappings.end(),
                                               [&](const LineMapping &m) { return sameMapping(m, mapping); });
                if (same == mappings.end())
                    mappings.push_back(std::move(mapping));
                else if (mapping.score > same->score)
                    *same = std::move(mapping);
            }
        }
        std::sort(mappings.begin(), mappings.end(), [](const auto &a, const auto &b) { return a.score > b.score; });
        // Replacing a member by a better one can leave two the same.
        std::vector<LineMapping> distinct;
        for (auto &m : mappings)
            if (std::none_of(distinct.begin(), distinct.end(), [&](const auto &d) { return sameMapping(d, m); }))
                distinct.push_back(std::move(m));
        // Reported as the table's lines: a blend by its strongest.
        for (auto &m : distinct)
            for (auto &match : m.matches)
                match.line = context_.candidates[match.line].owner;
        return distinct;
    }

private:
    // Each peak within tolerance of a usable line; a line taken by two
    // peaks goes to the closer.
    std::vector<LineMatch> assign(const std::vector<double> &c, double toleranceColumns, double from = -INFINITY,
                                  double to = INFINITY) const
    {
        const auto &bins = context_.bins;
        std::map<std::size_t, LineMatch> byLine;
        for (std::size_t p : context_.scoring) {
            const double x = context_.peaks[p].position;
            if (x < from || x > to)
                continue;
            const double slope = polynomialSlopeAt(c, x);
            if (!(std::abs(slope) > 0))
                continue;
            const double nm = polynomialAt(c, x);
            const std::size_t line = bins.nearest(bins.binOf(slope), nm);
            if (line == candidates::LineBins::npos)
                continue;
            const double residual = context_.lines[line].nm - nm;
            if (std::abs(residual) > std::max(toleranceColumns * std::abs(slope), floorTolerance))
                continue;
            const LineMatch match{p, line, x, context_.lines[line].nm, residual};
            const auto [it, fresh] = byLine.try_emplace(line, match);
            if (!fresh && std::abs(residual) < std::abs(it->second.residual))
                it->second = match;
        }
        std::vector<LineMatch> matches;
        for (const auto &[line, match] : byLine)
            matches.push_back(match);
        std::sort(matches.begin(), matches.end(), [](const auto &a, const auto &b) { return a.column < b.column; });
        return matches;
    }

    // The fit through the matches into the mapping; false when there is none.
    bool fitInto(LineMapping &mapping, const std::vector<LineMatch> &matches, int highestDegree) const
    {
        MappingFit fit = fitMatches(matches, highestDegree, context_.settings.frameWidth);
        if (!fit.calibration)
            return false;
        mapping.fit = std::move(*fit.calibration);
        mapping.turnsBack = fit.turnsBack;
        return true;
    }

    LineMapping refine(const Hypothesis &h, bool outwards) const
    {
        LineMapping mapping;
        mapping.fit.coefficients = {h.offset, h.dispersion};
        if (h.curvature != 0)
            mapping.fit.coefficients.push_back(h.curvature);
        // A line through two peaks holds near them only: a curvature the
        // spectrometer has moves its far ends by many columns, where the
        // nearest line is then a wrong one that a cubic would happily bend
        // through. So the matches grow outwards from the two peaks, the
        // reach doubling each round, and only then settle over the frame.
        double from = outwards ? std::min(h.from, h.to) : -INFINITY, to = outwards ? std::max(h.from, h.to) : INFINITY;
        double lowest = INFINITY, highest = -INFINITY;
        for (const auto &peak : context_.peaks) {
            lowest = std::min(lowest, peak.position);
            highest = std::max(highest, peak.position);
        }
        std::vector<LineMatch> previous;
        constexpr int rounds = 16;
        for (int round = 0, settling = 0; round < rounds; ++round) {
            if (outwards) {
                const double reach = std::max(to - from, 1.0) / 2;
                from -= reach;
                to += reach;
            }
            const bool grown = from <= lowest && to >= highest;
            const double tolerance = settling < 3 ? searchTolerance : fitTolerance;
            std::vector<LineMatch> matches = assign(mapping.fit.coefficients, tolerance, from, to);
            if (matches.size() < 2)
                return {};
            // A cubic only once the matches have settled near the curve.
            if (!fitInto(mapping, matches, settling < 3 ? 2 : measure::maxCalibrationDegree))
                return {};
            const bool settled = settling >= 3 && sameMatches(matches, previous);
            previous = std::move(matches);
            if (settled)
                break;
            if (grown)
                ++settling;
        }
        // The matches at the final tolerance over the whole frame, and the
        // fit through exactly those: what is reported is what was fitted. A
        // mapping whose matches keep changing under their own fit is no
        // answer.
        mapping.matches = assign(mapping.fit.coefficients, fitTolerance);
        for (int round = 0; !sameMatches(mapping.matches, previous); ++round) {
            if (mapping.matches.size() < 2 || round == 4)
                return {};
            if (!fitInto(mapping, mapping.matches, measure::maxCalibrationDegree))
                return {};
            previous = std::move(mapping.matches);
            mapping.matches = assign(mapping.fit.coefficients, fitTolerance);
        }
        score(mapping);
        return mapping;
    }

    // Each match counts 1 − (residual / tolerance)²; peaks left unexplained,
    // strong lines missing and strengths that disagree count against.
    void score(LineMapping &mapping) const
    {
        const auto &c = mapping.fit.coefficients;
        double squares = 0;
        for (auto &m : mapping.matches) {
            m.residual = m.nm - polynomialAt(c, m.column);
            const double tolerance = std::max(fitTolerance * std::abs(polynomialSlopeAt(c, m.column)), floorTolerance);
            const double r = m.residual / tolerance;
            mapping.score += std::max(0.0, 1 - r * r);
            squares += m.residual * m.residual;
        }
        mapping.rms = mapping.matches.empty() ? 0 : std::sqrt(squares / static_cast<double>(mapping.matches.size()));
        mapping.missingLines = missingLines(context_, mapping);
        mapping.score -= unexplainedPeaks(context_, mapping);
        mapping.score -= static_cast<double>(mapping.missingLines)
                         + intensityDisagreement(context_, mapping);
        mapping.strongPeaks = std::min(context_.peaks.size(), strongPeaks);
        for (std::size_t p = 0; p < mapping.strongPeaks; ++p)
            mapping.strongExplained += explained(context_, mapping, p) ? 1 : 0;
    }

    MatchContext context_;
};

} // namespace

bool sameMapping(const LineMapping &a, const LineMapping &b)
{
    const auto &fewer = a.matches.size() <= b.matches.size() ? a.matches : b.matches;
    const auto &more = a.matches.size() <= b.matches.size() ? b.matches : a.matches;
    std::size_t shared = 0;
    for (const auto &m : fewer)
        shared += static_cast<std::size_t>(std::any_of(more.begin(), more.end(), [&](const LineMatch &o) {
            return o.peak == m.peak && o.nm == m.nm;
        }));
    return 2 * shared >= fewer.size() && !fewer.empty();
}

std::vector<LineMapping> matchLines(const measure::Profile &profile, int firstColumn,
                                    const std::vector<LinePeak> &peaks, const std::vector<ReferenceLine> &lines,
                                    const MatchSettings &settings)
{
    if (peaks.size() < 2 || lines.size() < 2)
        return {};
    return Matcher(profile, firstColumn, peaks, lines, settings).run();
}

} // namespace dunel::wavelength
