#include "wavelength/mapping_fit.h"

#include <algorithm>
#include <cmath>

namespace dunel::wavelength::matching {
namespace {

// Evidence (BIC) this much stronger for a degree whose curve turns back
// within the frame than for one that does not is taken as the data's word.
constexpr double strongEvidence = 6;
// Residuals are never taken as smaller than this share of a column: a
// line's centre on a camera is not known better (pixel phase, the tone
// curve, a weak neighbour), and below it a higher degree would only fit
// those biases, bending the curve beyond the lines.
constexpr double residualFloorColumns = 0.05;
// A spectrometer's mapping runs one way over the frame, and its dispersion
// changes by less than a factor of maxDispersionChange there (a grating's
// is nearly constant; a wrong match bends the curve wildly).
constexpr double maxDispersionChange = 2;

bool plausibleOver(const std::vector<double> &c, double from, double to)
{
    constexpr int steps = 256;
    const double first = measure::polynomialSlopeAt(c, from);
    double low = INFINITY, high = 0;
    for (int s = 0; s <= steps; ++s) {
        const double slope = measure::polynomialSlopeAt(c, from + (to - from) * s / steps);
        if (!(slope * first > 0))
            return false;
        low = std::min(low, std::abs(slope));
        high = std::max(high, std::abs(slope));
    }
    return high <= maxDispersionChange * low;
}

} // namespace

MappingFit fitMatches(const std::vector<LineMatch> &matches, int highestDegree, int frameWidth)
{
    std::vector<measure::CalibrationPoint> points;
    for (const auto &m : matches)
        points.push_back({m.column, m.nm});
    const auto n = static_cast<double>(points.size());
    const double last = std::max(1.0, static_cast<double>(frameWidth - 1));
    const double span = matches.back().column - matches.front().column;
    const double dispersion = span > 0 ? std::abs(matches.back().nm - matches.front().nm) / span : 0;
    const double floor = std::max(residualFloorColumns * dispersion, 1e-6);
    MappingFit result;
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
        const double bic = n * std::log(std::max(squares / n, floor * floor)) + (degree + 1) * std::log(n);
        if (!plausibleOver(fit.calibration->coefficients, 0, last)) {
            unusableBic = std::min(unusableBic, bic);
            continue;
        }
        if (bic < bestBic) {
            bestBic = bic;
            result.calibration = std::move(fit.calibration);
        }
    }
    result.turnsBack = unusableBic < bestBic - strongEvidence;
    return result;
}

} // namespace dunel::wavelength::matching
