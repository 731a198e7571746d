#include "wavelength/line_matching.h"

#include "wavelength/line_candidates.h"
#include "wavelength/line_strengths.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace dunel::wavelength {
namespace {

using namespace candidates;

constexpr std::size_t hypothesisPeaks = 15;
constexpr std::size_t scoringPeaks = 40;
constexpr std::size_t refinedHypotheses = 40;
constexpr std::size_t strongPeaks = 8;
// Tolerances in columns: loose while the mapping is only a line through two
// peaks, then tighter. A floor in nm leaves room for a lamp's lines being
// known to a few tenths of a nm (a phosphor's band peak).
constexpr double searchTolerance = 2.5;
constexpr double fitTolerance = 1.5;
constexpr double floorTolerance = 0.3; // nm
// Lines this strong a share of the lamp's strongest are expected to show.
constexpr double expectedShare = 0.1;
// Evidence (BIC) this much stronger for a degree whose curve turns back
// within the frame than for one that does not is taken as the data's word.
constexpr double strongEvidence = 6;
// Residuals are never taken as smaller than this share of a column: a
// line's centre on a camera is not known better (pixel phase, the tone
// curve, a weak neighbour), and below it a higher degree would only fit
// those biases, bending the curve beyond the lines.
constexpr double residualFloorColumns = 0.05;

using measure::polynomialAt;
using measure::polynomialSlopeAt;

// A spectrometer's mapping runs one way over the frame, and its dispersion
// changes by less than a factor of maxDispersionChange there (a grating's
// is nearly constant; a wrong match bends the curve wildly).
constexpr double maxDispersionChange = 2;

bool plausibleOver(const std::vector<double> &c, double from, double to)
{
    constexpr int steps = 256;
    const double first = polynomialSlopeAt(c, from);
    double low = INFINITY, high = 0;
    for (int s = 0; s <= steps; ++s) {
        const double slope = polynomialSlopeAt(c, from + (to - from) * s / steps);
        if (!(slope * first > 0))
            return false;
        low = std::min(low, std::abs(slope));
        high = std::max(high, std::abs(slope));
    }
    return high <= maxDispersionChange * low;
}


struct Hypothesis {
    double offset = 0, dispersion = 0;
    double score = 0;
    // The columns of the two peaks it was drawn through.
    double from = 0, to = 0;
};

class Matcher {
public:
    Matcher(const std::vector<LinePeak> &peaks, const std::vector<ReferenceLine> &table, const MatchSettings &settings)
        : peaks_(peaks)
        , table_(table)
        , settings_(settings)
        , lineWidth_(typicalWidth(peaks))
        , candidates_(candidatesOf(table, lineWidth_, settings))
        , lines_(linesOf(candidates_))
        , bins_(candidates_, lines_, table, lineWidth_, settings)
    {
        for (std::size_t i = 0; i < std::min(peaks.size(), scoringPeaks); ++i)
            scoring_.push_back(i);
        for (const auto &line : table)
            strongest_ = std::max(strongest_, line.intensity);
    }

    std::vector<LineMapping> run()
    {
        std::vector<LineMapping> mappings;
        for (const Hypothesis &h : hypotheses()) {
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
                match.line = candidates_[match.line].owner;
        return distinct;
    }

private:
    static std::vector<ReferenceLine> linesOf(const std::vector<Candidate> &candidates)
    {
        std::vector<ReferenceLine> lines;
        for (const auto &c : candidates)
            lines.push_back(c.line);
        return lines;
    }

    // The width of one line: the lower quartile of the strong peaks'
    // widths, since blends of lines are wider.
    static double typicalWidth(const std::vector<LinePeak> &peaks)
    {
        std::vector<double> widths;
        for (std::size_t i = 0; i < std::min(peaks.size(), hypothesisPeaks); ++i)
            widths.push_back(peaks[i].fwhm);
        if (widths.empty())
            return 0;
        const auto quartile = widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 4);
        std::nth_element(widths.begin(), quartile, widths.end());
        return *quartile;
    }

    double linearScore(double offset, double dispersion) const
    {
        const std::size_t bin = bins_.binOf(dispersion);
        const double tolerance = std::max(searchTolerance * std::abs(dispersion), floorTolerance);
        double score = 0;
        for (std::size_t p : scoring_) {
            const double nm = offset + dispersion * peaks_[p].position;
            const std::size_t line = bins_.nearest(bin, nm);
            if (line == LineBins::npos)
                continue;
            const double r = (nm - lines_[line].nm) / tolerance;
            if (std::abs(r) < 1)
                score += 1 - r * r;
        }
        return score;
    }

    // The best linear mappings through two peaks and two lines, one of each
    // kind: a mapping found again through other pairs keeps its best score.
    std::vector<Hypothesis> hypotheses() const
    {
        std::vector<Hypothesis> kept;
        const std::size_t strong = std::min(peaks_.size(), hypothesisPeaks);
        const auto sameAs = [&](const Hypothesis &a, const Hypothesis &b) {
            const double tolerance = std::max(searchTolerance * std::abs(a.dispersion), floorTolerance);
            for (std::size_t p : {std::size_t{0}, strong - 1}) {
                const double x = peaks_[p].position;
                if (std::abs((a.offset + a.dispersion * x) - (b.offset + b.dispersion * x)) > tolerance)
                    return false;
            }
            return a.dispersion * b.dispersion > 0;
        };
        for (std::size_t a = 0; a < strong; ++a) {
            for (std::size_t b = 0; b < strong; ++b) {
                const double span = peaks_[b].position - peaks_[a].position;
                if (!(span > 1))
                    continue;
                for (std::size_t i = 0; i < lines_.size(); ++i) {
                    for (std::size_t j = 0; j < lines_.size(); ++j) {
                        if (i == j)
                            continue;
                        const double dispersion = (lines_[j].nm - lines_[i].nm) / span;
                        const double size = std::abs(dispersion);
                        if (size < settings_.minDispersion || size > settings_.maxDispersion)
                            continue;
                        const std::size_t bin = bins_.binOf(dispersion);
                        if (!bins_.usable(bin, i) || !bins_.usable(bin, j))
                            continue;
                        Hypothesis h{lines_[i].nm - dispersion * peaks_[a].position, dispersion, 0,
                                     peaks_[a].position, peaks_[b].position};
                        h.score = linearScore(h.offset, h.dispersion);
                        if (kept.size() == refinedHypotheses && h.score <= kept.back().score)
                            continue;
                        const auto same = std::find_if(kept.begin(), kept.end(),
                                                       [&](const Hypothesis &k) { return sameAs(k, h); });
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

    // Each peak within tolerance of a usable line; a line taken by two
    // peaks goes to the closer.
    std::vector<LineMatch> assign(const std::vector<double> &c, double toleranceColumns, double from = -INFINITY,
                                  double to = INFINITY) const
    {
        std::map<std::size_t, LineMatch> byLine;
        for (std::size_t p : scoring_) {
            const double x = peaks_[p].position;
            if (x < from || x > to)
                continue;
            const double slope = polynomialSlopeAt(c, x);
            if (!(std::abs(slope) > 0))
                continue;
            const double nm = polynomialAt(c, x);
            const std::size_t line = bins_.nearest(bins_.binOf(slope), nm);
            if (line == LineBins::npos)
                continue;
            const double residual = lines_[line].nm - nm;
            if (std::abs(residual) > std::max(toleranceColumns * std::abs(slope), floorTolerance))
                continue;
            const LineMatch match{p, line, x, lines_[line].nm, residual};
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

    // Least squares over the matches, the degree by BIC among those the
    // matches leave a residual to judge by; the curve must keep its direction
    // over the frame.
    std::optional<measure::Calibration> fitMatches(const std::vector<LineMatch> &matches, int highestDegree,
                                                   bool &turnsBack) const
    {
        std::vector<measure::CalibrationPoint> points;
        for (const auto &m : matches)
            points.push_back({m.column, m.nm});
        const auto n = static_cast<double>(points.size());
        const double last = std::max(1.0, static_cast<double>(settings_.frameWidth - 1));
        const double span = matches.back().column - matches.front().column;
        const double dispersion = span > 0 ? std::abs(matches.back().nm - matches.front().nm) / span : 0;
        const double floor = std::max(residualFloorColumns * dispersion, 1e-6);
        std::optional<measure::Calibration> best;
        double bestBic = INFINITY, unusableBic = INFINITY;
        for (int degree = 1; degree <= highestDegree; ++degree) {
            // Two lines more than the curve has terms: with fewer, a wrong
            // match bends a curve through itself unnoticed.
            if (degree > 1 && points.size() < static_cast<std::size_t>(degree) + 3)
                break;
            measure::CalibrationFit fit = measure::fitCalibration(points, degree);
            if (!fit.calibration)
                continue;
            double squares = 0;
            for (double r : fit.calibration->residuals)
                squares += r * r;
            const double bic = n * std::log(std::max(squares / n, floor * floor))
                               + (degree + 1) * std::log(n);
            if (!plausibleOver(fit.calibration->coefficients, 0, last)) {
                unusableBic = std::min(unusableBic, bic);
                continue;
            }
            if (bic < bestBic) {
                bestBic = bic;
                best = std::move(fit.calibration);
            }
        }
        turnsBack = unusableBic < bestBic - strongEvidence;
        return best;
    }

    // Whether a peak is a line of the lamp under the mapping: matched, or
    // within tolerance of a line, or of a blend the mapping leaves unused.
    bool explained(const LineMapping &mapping, std::size_t p) const
    {
        if (std::any_of(mapping.matches.begin(), mapping.matches.end(), [&](const LineMatch &m) { return m.peak == p; }))
            return true;
        const auto &c = mapping.fit.coefficients;
        const double x = peaks_[p].position;
        const double slope = polynomialSlopeAt(c, x);
        const double tolerance = std::max(fitTolerance * std::abs(slope), floorTolerance);
        return bins_.explains(bins_.binOf(slope), polynomialAt(c, x), tolerance);
    }

    // Peaks no line of the lamp explains: a mapping that is right leaves
    // hardly any (a line the table lacks), a wrong one that happens to meet
    // some lines of a dense lamp leaves many.
    double unexplainedPeaks(const LineMapping &mapping) const
    {
        double unexplained = 0;
        for (std::size_t p : scoring_)
            unexplained += explained(mapping, p) ? 0 : 1;
        return unexplained;
    }

    // Strong lines of the lamp (a tenth of its strongest or more) that the
    // mapping puts between its first and last matched line where no peak
    // is: the sensor saw both ends, so it would have seen them.
    double missingLines(const LineMapping &mapping) const
    {
        if (mapping.matches.size() < 2)
            return 0;
        const auto &c = mapping.fit.coefficients;
        const double from = mapping.matches.front().column;
        const double to = mapping.matches.back().column;
        const double lowNm = std::min(polynomialAt(c, from), polynomialAt(c, to));
        const double highNm = std::max(polynomialAt(c, from), polynomialAt(c, to));
        const double slope = (polynomialAt(c, to) - polynomialAt(c, from)) / (to - from);
        const std::size_t bin = bins_.binOf(slope);
        const double tolerance = std::max(searchTolerance * std::abs(slope), floorTolerance);
        std::vector<double> seen;
        for (const auto &peak : peaks_)
            seen.push_back(polynomialAt(c, peak.position));
        double missing = 0;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const double nm = lines_[i].nm;
            if (candidates_[i].blend() || nm <= lowNm || nm >= highNm || lines_[i].intensity < expectedShare * strongest_)
                continue;
            // A line blended with a neighbour shows a peak within its reach.
            const double near = tolerance + (bins_.usable(bin, i) ? 0 : bins_.reach(bin));
            if (std::none_of(seen.begin(), seen.end(), [&](double v) { return std::abs(v - nm) <= near; }))
                missing += 1;
        }
        return missing;
    }

    // What the lamp's line table says the peaks' heights should be, against
    // what they are. The lines the mapping puts between its first and last
    // match are taken together where closer than a line width (a blend shows
    // as one peak, as strong as its lines together); the peak heights are
    // then a power of the table's (a camera's tone curve) times a scale,
    // found robustly. A line group with a peak a factor off that, or
    // without one where it should stand well out of the noise, counts
    // against the mapping: a wrong mapping of a dense lamp meets many lines,
    // but its strong lines fall on weak peaks and into empty stretches.
    double intensityDisagreement(const LineMapping &mapping) const
    {
        if (mapping.matches.size() < 2)
            return 0;
        const auto &c = mapping.fit.coefficients;
        const double from = mapping.matches.front().column;
        const double to = mapping.matches.back().column;
        const double lowNm = std::min(polynomialAt(c, from), polynomialAt(c, to));
        const double highNm = std::max(polynomialAt(c, from), polynomialAt(c, to));
        const double dispersion = std::abs(polynomialAt(c, to) - polynomialAt(c, from)) / (to - from);
        const double width = std::max(lineWidth_, 1.25) * dispersion;
        const double tolerance = std::max(fitTolerance * dispersion, floorTolerance);
        struct Group {
            double nm = 0, low = 0, high = 0, table = 0, seen = 0;
        };
        std::vector<Group> groups;
        for (const auto &line : table_) {
            if (line.nm < lowNm - tolerance || line.nm > highNm + tolerance)
                continue;
            if (!groups.empty() && line.nm - groups.back().high < width) {
                Group &g = groups.back();
                g.nm = (g.nm * g.table + line.nm * line.intensity) / (g.table + line.intensity);
                g.high = line.nm;
                g.table += line.intensity;
            } else {
                groups.push_back({line.nm, line.nm, line.nm, line.intensity, 0});
            }
        }
        double weakest = INFINITY;
        for (std::size_t p : scoring_) {
            weakest = std::min(weakest, peaks_[p].prominence);
            const double nm = polynomialAt(c, peaks_[p].position);
            for (auto &g : groups)
                if (nm >= g.low - tolerance && nm <= g.high + tolerance)
                    g.seen = std::max(g.seen, peaks_[p].prominence);
        }
        std::vector<GroupStrength> strengths;
        for (const auto &g : groups)
            strengths.push_back({g.nm, g.table, g.seen});
        return strengthDisagreements(strengths, weakest);
    }

    LineMapping refine(const Hypothesis &h, bool outwards) const
    {
        LineMapping mapping;
        std::vector<double> coefficients{h.offset, h.dispersion};
        // A line through two peaks holds near them only: a curvature the
        // spectrometer has moves its far ends by many columns, where the
        // nearest line is then a wrong one that a cubic would happily bend
        // through. So the matches grow outwards from the two peaks, the
        // reach doubling each round, and only then settle over the frame.
        double from = outwards ? std::min(h.from, h.to) : -INFINITY, to = outwards ? std::max(h.from, h.to) : INFINITY;
        double lowest = INFINITY, highest = -INFINITY;
        for (const auto &peak : peaks_) {
            lowest = std::min(lowest, peak.position);
            highest = std::max(highest, peak.position);
        }
        bool grown = false;
        std::vector<LineMatch> previous;
        constexpr int rounds = 16;
        for (int round = 0, settling = 0; round < rounds; ++round) {
            if (outwards) {
                const double reach = std::max(to - from, 1.0) / 2;
                from -= reach;
                to += reach;
            }
            grown = from <= lowest && to >= highest;
            const double tolerance = settling < 3 ? searchTolerance : fitTolerance;
            std::vector<LineMatch> matches = assign(coefficients, tolerance, from, to);
            if (matches.size() < 2)
                return {};
            bool turnsBack = false;
            // A cubic only once the matches have settled near the curve.
            auto fit = fitMatches(matches, settling < 3 ? 2 : measure::maxCalibrationDegree, turnsBack);
            if (!fit)
                return {};
            coefficients = fit->coefficients;
            mapping.fit = std::move(*fit);
            mapping.turnsBack = turnsBack;
            const bool settled = settling >= 3 && std::equal(matches.begin(), matches.end(), previous.begin(), previous.end(),
                                                            [](const LineMatch &x, const LineMatch &y) {
                                                                return x.peak == y.peak && x.line == y.line;
                                                            });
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
        // The matches at the final tolerance over the whole frame, and the
        // fit through exactly those: what is reported is what was fitted. A
        // mapping whose matches keep changing under their own fit is no
        // answer.
        const auto sameMatches = [](const std::vector<LineMatch> &x, const std::vector<LineMatch> &y) {
            return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const LineMatch &u, const LineMatch &v) {
                return u.peak == v.peak && u.line == v.line;
            });
        };
        mapping.matches = assign(coefficients, fitTolerance);
        for (int round = 0; !sameMatches(mapping.matches, previous); ++round) {
            if (mapping.matches.size() < 2 || round == 4)
                return {};
            bool turnsBack = false;
            auto fit = fitMatches(mapping.matches, measure::maxCalibrationDegree, turnsBack);
            if (!fit)
                return {};
            coefficients = fit->coefficients;
            mapping.fit = std::move(*fit);
            mapping.turnsBack = turnsBack;
            previous = std::move(mapping.matches);
            mapping.matches = assign(coefficients, fitTolerance);
        }
        double squares = 0;
        for (auto &m : mapping.matches) {
            m.residual = m.nm - polynomialAt(coefficients, m.column);
            const double tolerance = std::max(fitTolerance * std::abs(polynomialSlopeAt(coefficients, m.column)), floorTolerance);
            const double r = m.residual / tolerance;
            mapping.score += std::max(0.0, 1 - r * r);
            squares += m.residual * m.residual;
        }
        mapping.rms = mapping.matches.empty() ? 0 : std::sqrt(squares / static_cast<double>(mapping.matches.size()));
        mapping.missingLines = static_cast<std::size_t>(missingLines(mapping));
        mapping.score -= unexplainedPeaks(mapping) + static_cast<double>(mapping.missingLines) + intensityDisagreement(mapping);
        mapping.strongPeaks = std::min(peaks_.size(), strongPeaks);
        for (std::size_t p = 0; p < mapping.strongPeaks; ++p)
            mapping.strongExplained += explained(mapping, p) ? 1 : 0;
        return mapping;
    }

    const std::vector<LinePeak> &peaks_;
    const std::vector<ReferenceLine> &table_;
    MatchSettings settings_;
    double lineWidth_; // columns
    std::vector<Candidate> candidates_;
    std::vector<ReferenceLine> lines_; // the candidates' lines, by wavelength
    LineBins bins_;
    std::vector<std::size_t> scoring_;
    double strongest_ = 0;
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

std::vector<LineMapping> matchLines(const std::vector<LinePeak> &peaks, const std::vector<ReferenceLine> &lines,
                                    const MatchSettings &settings)
{
    if (peaks.size() < 2 || lines.size() < 2)
        return {};
    return Matcher(peaks, lines, settings).run();
}

} // namespace dunel::wavelength
