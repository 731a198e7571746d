#include "wavelength/template_search.h"

#include "wavelength/best_candidates.h"

#include <algorithm>
#include <cmath>

namespace dunel::wavelength {
namespace {

// The peaks voting: the strongest, as the matcher scores them.
constexpr std::size_t votingPeaks = 40;
// A peak within this many columns of where the mapping puts a line is on
// it: the linear guess is coarse, refinement tightens it.
constexpr double toleranceColumns = 1.5;
// The largest change of dispersion over the frame a guess is bent to.
constexpr double largestBend = 0.15;

} // namespace

std::vector<TemplateGuess> searchTemplate(const std::vector<LinePeak> &peaks, const std::vector<ReferenceLine> &lines,
                                          double minDispersion, double maxDispersion, double firstColumn,
                                          double lastColumn, std::size_t count)
{
    const std::size_t n = std::min(peaks.size(), votingPeaks);
    if (n < 2 || lines.size() < 2 || !(lastColumn > firstColumn) || !(maxDispersion > minDispersion)
        || !(minDispersion > 0))
        return {};
    std::vector<double> column(n), height(n);
    double peakNorm = 0, low = INFINITY, high = -INFINITY;
    for (std::size_t p = 0; p < n; ++p) {
        column[p] = peaks[p].position;
        height[p] = std::pow(std::max(peaks[p].prominence, 0.0), 0.25);
        peakNorm += height[p] * height[p];
        low = std::min(low, column[p]);
        high = std::max(high, column[p]);
    }
    peakNorm = std::sqrt(peakNorm);
    // Lines by wavelength, their weights and the running sum of the squared
    // weights (the template's norm over any stretch of wavelengths).
    std::vector<double> nm, weight, squares{0};
    for (const auto &line : lines) {
        nm.push_back(line.nm);
        weight.push_back(std::pow(std::max(line.intensity, 0.0), 0.25));
        squares.push_back(squares.back() + weight.back() * weight.back());
    }
    const auto normOver = [&](double from, double to) {
        const auto a = std::lower_bound(nm.begin(), nm.end(), std::min(from, to)) - nm.begin();
        const auto b = std::upper_bound(nm.begin(), nm.end(), std::max(from, to)) - nm.begin();
        return std::sqrt(squares[static_cast<std::size_t>(b)] - squares[static_cast<std::size_t>(a)]);
    };

    // One step of dispersion moves the far end of the peaks, relative to
    // the middle, by a third of the tolerance.
    const double span = std::max(high - low, 1.0);
    const double ratio = 1 + (2 * toleranceColumns / 3) / (span / 2);
    const double middle = (low + high) / 2;
    std::vector<TemplateGuess> best;
    // Where a guess is surest: between the two strongest peaks it puts on
    // lines. A curved spectrometer's linear guess holds there, not
    // necessarily out to the frame's ends, where a dense lamp has a line
    // near any peak.
    const auto placeOnLines = [&](TemplateGuess &g) {
        const double tolerance = toleranceColumns * std::abs(g.dispersion);
        std::vector<double> on;
        for (std::size_t p = 0; p < n && on.size() < 2; ++p) {
            const double at = g.offset + g.dispersion * column[p];
            const auto it = std::lower_bound(nm.begin(), nm.end(), at);
            if ((it != nm.end() && *it - at <= tolerance) || (it != nm.begin() && at - *(it - 1) <= tolerance))
                on.push_back(column[p]);
        }
        g.from = on.empty() ? middle : std::min(on.front(), on.back());
        g.to = on.empty() ? middle : std::max(on.front(), on.back());
    };
    // Two guesses are one where either's peaks on lines are put at the
    // same wavelengths by both.
    const auto sameAs = [&](const TemplateGuess &a, const TemplateGuess &b) {
        if (a.dispersion * b.dispersion <= 0)
            return false;
        const auto agreeOver = [&](const TemplateGuess &g) {
            const double tolerance = toleranceColumns * std::abs(g.dispersion);
            for (double x : {g.from, g.to})
                if (std::abs((a.offset + a.dispersion * x) - (b.offset + b.dispersion * x)) > tolerance)
                    return false;
            return true;
        };
        return agreeOver(a) || agreeOver(b);
    };

    // Votes by the wavelength a mapping gives the middle of the peaks,
    // binned at a tolerance's width; the bins voted for, to clear them.
    std::vector<double> votes;
    std::vector<std::size_t> voted;
    for (const double sign : {1.0, -1.0}) {
        for (double size = minDispersion; size <= maxDispersion; size *= ratio) {
            const double d = sign * size;
            const double bin = toleranceColumns * size;
            const double lowest = nm.front() - size * span;
            const auto bins = static_cast<std::size_t>(std::ceil((nm.back() - nm.front() + 2 * size * span) / bin)) + 2;
            votes.resize(std::max(votes.size(), bins + 1), 0.0);
            for (std::size_t p = 0; p < n; ++p) {
                const double shift = d * (column[p] - middle);
                for (std::size_t i = 0; i < nm.size(); ++i) {
                    const auto key = static_cast<std::size_t>((nm[i] - shift - lowest) / bin);
                    if (votes[key] == 0)
                        voted.push_back(key);
                    votes[key] += height[p] * weight[i];
                }
            }
            for (std::size_t key : voted) {
                // A mapping's votes fall in a bin or straddle two: the pair.
                const double sum = votes[key] + votes[key + 1];
                const double offset = lowest + (static_cast<double>(key) + 1) * bin - d * middle;
                const double norm = normOver(offset + d * firstColumn, offset + d * lastColumn);
                if (!(norm > 0))
                    continue;
                TemplateGuess g{offset, d, middle, middle, sum / (norm * peakNorm), 0};
                if (best.size() == count && g.match <= best.back().match)
                    continue;
                placeOnLines(g);
                keepBest(best, g, count, [](const TemplateGuess &k) { return k.match; }, sameAs);
            }
            for (std::size_t key : voted)
                votes[key] = 0;
            voted.clear();
        }
    }
    // Bending each guess about the middle of its strongest peaks, where it
    // holds: λ = λc + d·(x − c) + q·(x − c)², scored peak by peak (each on
    // its nearest line within tolerance, weights as above), normalised by
    // the lines the bent mapping puts in view. Steps of q move the frame's
    // far end by half a tolerance.
    const auto bentMatch = [&](double lambdaC, double d, double c, double q) {
        const double atFirst = lambdaC + d * (firstColumn - c) + q * (firstColumn - c) * (firstColumn - c);
        const double atLast = lambdaC + d * (lastColumn - c) + q * (lastColumn - c) * (lastColumn - c);
        const double slopeFirst = d + 2 * q * (firstColumn - c), slopeLast = d + 2 * q * (lastColumn - c);
        if (!(slopeFirst * slopeLast > 0))
            return 0.0;
        double sum = 0;
        for (std::size_t p = 0; p < n; ++p) {
            const double x = column[p] - c;
            const double at = lambdaC + d * x + q * x * x;
            const double tolerance = toleranceColumns * std::abs(d + 2 * q * x);
            const auto it = std::lower_bound(nm.begin(), nm.end(), at);
            double w = 0;
            if (it != nm.end() && *it - at <= tolerance)
                w = weight[static_cast<std::size_t>(it - nm.begin())];
            if (it != nm.begin() && at - *(it - 1) <= tolerance)
                w = std::max(w, weight[static_cast<std::size_t>(it - nm.begin() - 1)]);
            sum += height[p] * w;
        }
        const double norm = normOver(atFirst, atLast);
        return norm > 0 ? sum / (norm * peakNorm) : 0.0;
    };
    const double frame = lastColumn - firstColumn;
    std::vector<TemplateGuess> bent;
    for (const auto &g : best) {
        const double c = (g.from + g.to) / 2;
        const double lambdaC = g.offset + g.dispersion * c;
        const double reach = std::max(c - firstColumn, lastColumn - c);
        const double step = 0.5 * toleranceColumns * std::abs(g.dispersion) / (reach * reach);
        const double largest = largestBend * std::abs(g.dispersion) / (2 * frame);
        double bestQ = 0, bestMatch = bentMatch(lambdaC, g.dispersion, c, 0);
        for (double q = -largest; q <= largest; q += step) {
            const double m = bentMatch(lambdaC, g.dispersion, c, q);
            if (m > bestMatch) {
                bestMatch = m;
                bestQ = q;
            }
        }
        if (bestQ == 0)
            continue;
        // λ about column 0.
        TemplateGuess b = g;
        b.curvature = bestQ;
        b.offset = lambdaC - g.dispersion * c + bestQ * c * c;
        b.dispersion = g.dispersion - 2 * bestQ * c;
        b.match = bestMatch;
        bent.push_back(b);
    }
    best.insert(best.end(), bent.begin(), bent.end());
    return best;
}

} // namespace dunel::wavelength
