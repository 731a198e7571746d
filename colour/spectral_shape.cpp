/*
 * Describes the strongest peak of a spectrum by its position, height, width at half maximum and
 * centroid. The largest sample anchors everything: a parabola through it and its neighbours
 * refines position and height, while a walk outwards to half its value bounds the outline that
 * gives width and centroid. The spectrum must not be empty, and its wavelengths must ascend.
 */
#include "colour/spectral_shape.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace dunel::colour {

namespace {

// Where the value crosses `level` between points i and j (neighbours).
double crossing(const std::vector<double> &nm, const std::vector<double> &value, std::size_t i, std::size_t j,
                double level)
{
    // The two values must differ; the callers pass one above the level and one not above it. With
    // 20 at 500 nm and 80 at 510 nm, level 50 gives t = 0.5 and 505 nm.
    const double t = (level - value[i]) / (value[j] - value[i]);
    return nm[i] + t * (nm[j] - nm[i]);
}

} // namespace

std::optional<StrongestPeak> strongestPeak(const spectrum::Spectrum &spectrum)
{
    const auto &nm = spectrum.wavelengths();
    const auto &value = spectrum.values();
    // Among equal maxima max_element returns the first, so the peak of a flat top starts from its
    // left end.
    const auto top = static_cast<std::size_t>(std::max_element(value.begin(), value.end()) - value.begin());
    if (!(value[top] > 0))
        return std::nullopt;

    StrongestPeak peak;
    peak.peakNm = nm[top];
    peak.peakValue = value[top];
    if (top > 0 && top + 1 < nm.size()) {
        // Parabola through three points on a possibly uneven axis.
        const double x0 = nm[top - 1], x1 = nm[top], x2 = nm[top + 1];
        const double y0 = value[top - 1], y1 = value[top], y2 = value[top + 1];
        const double d = (x0 - x1) * (x0 - x2) * (x1 - x2);
        const double a = (x2 * (y1 - y0) + x1 * (y0 - y2) + x0 * (y2 - y1)) / d;
        const double b = (x2 * x2 * (y0 - y1) + x1 * x1 * (y2 - y0) + x0 * x0 * (y1 - y2)) / d;
        // Only a downward parabola has a maximum. Three equal values give a = 0, which would
        // divide by zero below, so the sampled point stands.
        if (a < 0) {
            const double vertex = -b / (2 * a);
            if (vertex > x0 && vertex < x2) {
                peak.peakNm = vertex;
                const double c = y1 - a * x1 * x1 - b * x1;
                peak.peakValue = a * vertex * vertex + b * vertex + c;
            }
        }
    }

    // Half of the sampled maximum, not of the refined peakValue. The walk stops at the first point
    // not above it, which leaves out separate peaks beyond a dip.
    const double half = value[top] / 2;
    std::size_t left = top;
    while (left > 0 && value[left - 1] > half)
        --left;
    std::size_t right = top;
    while (right + 1 < nm.size() && value[right + 1] > half)
        ++right;
    // The peak's outline from one half-maximum crossing to the other (or
    // the end of the spectrum), straight between points.
    std::vector<std::pair<double, double>> outline;
    if (left > 0)
        outline.emplace_back(crossing(nm, value, left - 1, left, half), half);
    for (std::size_t i = left; i <= right; ++i)
        outline.emplace_back(nm[i], value[i]);
    if (right + 1 < nm.size())
        outline.emplace_back(crossing(nm, value, right, right + 1, half), half);
    // Without a crossing on both sides the width is unknown, and fwhmNm keeps its initial value.
    if (left > 0 && right + 1 < nm.size())
        peak.fwhmNm = outline.back().first - outline.front().first;

    // Happens only for a spectrum of one point, whose zero area would make the division below 0/0.
    if (outline.size() == 1) {
        peak.centroidNm = outline.front().first;
        return peak;
    }
    // ∫λ·S dλ / ∫S dλ with S straight on each piece.
    double moment = 0, area = 0;
    // From (500, 1) to (506, 2) the area is 9 and the moment 4530, a centroid of about 503.33 nm,
    // drawn towards the higher end.
    for (std::size_t i = 0; i + 1 < outline.size(); ++i) {
        const auto [x0, y0] = outline[i];
        const auto [x1, y1] = outline[i + 1];
        const double h = x1 - x0;
        area += h * (y0 + y1) / 2;
        moment += h * (x0 * (2 * y0 + y1) + x1 * (y0 + 2 * y1)) / 6;
    }
    peak.centroidNm = moment / area;
    return peak;
}

} // namespace dunel::colour
