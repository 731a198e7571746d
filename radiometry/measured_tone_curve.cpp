/*
 * Builds a tone curve from a sweep of exposures and judges how straight it makes that sweep.
 * chooseSweepPlace picks a column and channel from one frame, sweepPoint reads that place at each
 * exposure and reduces its pixels to a median code, and fitMeasuredToneCurve turns the points into
 * knots. The fit drops clipped points from the knots but uses their lowest exposure to bound the
 * scale. linearityOf then takes the same sweep with the finished curve.
 */
#include "radiometry/measured_tone_curve.h"

#include "radiometry/radiometry_error.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dunel::radiometry {
namespace {

// Pooled points are kept as sums, so joining two blocks is plain addition and the means stay exact
// to weight. A block needs a count of at least 1 before code() or exposure() divides by it.
struct Block {
    double exposureSum = 0, codeSum = 0;
    int count = 0;
    double code() const { return codeSum / count; }
    double exposure() const { return exposureSum / count; }
};

// Pool-adjacent-violators: the non-decreasing sequence nearest the codes in
// the least-squares sense, as blocks of pooled points.
std::vector<Block> isotonic(const std::vector<SweepPoint> &sorted)
{
    std::vector<Block> blocks;
    // The points must come sorted by exposure. Codes 10, 30, 20, 40 at exposures 1 to 4 become 10,
    // 25, 40 at 1, 2.5, 4: the 20 is pooled with the 30 before it, and 25 is still above 10.
    for (const SweepPoint &p : sorted) {
        blocks.push_back({p.exposure, p.code, 1});
        // Equal codes are pooled too, so the knots' codes strictly increase. It loops because a
        // lowered mean may now fall to or below the block before it.
        while (blocks.size() > 1 && blocks[blocks.size() - 2].code() >= blocks.back().code()) {
            Block last = blocks.back();
            blocks.pop_back();
            blocks.back().exposureSum += last.exposureSum;
            blocks.back().codeSum += last.codeSum;
            blocks.back().count += last.count;
        }
    }
    return blocks;
}

// Where the code would reach the top. Near the top a camera's curve is
// close to a power law (sRGB's within 1 % over its upper half), so the
// exposure is extrapolated along a straight line in log exposure against
// log code, fitted by least squares through the knots above 60 % of the
// highest code (the top two at least).
double exposureAtTop(const std::vector<Block> &knots)
{
    const double highest = knots.back().code();
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (auto k = knots.rbegin(); k != knots.rend(); ++k) {
        // A code of 0 has no logarithm, so the walk down from the top ends there. For knots at
        // codes 100 and 200 with exposures 1 and 4, the 100 lies below 120 but is still taken as
        // the second point; the slope is 2 and the top comes out at 4 * (255 / 200)^2, about 6.5.
        if (k->code() <= 0 || (k->code() < 0.6 * highest && n >= 2))
            break;
        const double x = std::log(k->code()), y = std::log(k->exposure());
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    // Without two usable knots, or without spread in log code, no line can be fitted. The exposure
    // is then scaled in proportion to the code.
    if (n < 2 || n * sxx - sx * sx <= 0)
        return knots.back().exposure() * fullScaleCode / highest;
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / n;
    return std::exp(intercept + slope * std::log(fullScaleCode));
}

} // namespace

double sweepCode(std::vector<double> codes)
{
    if (codes.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(codes.begin(), codes.end());
    const double n = double(codes.size());
    const auto middle = codes.begin() + static_cast<std::ptrdiff_t>(codes.size() / 2);
    const double code = std::round(*middle);
    // Sorted codes 10, 10, 11, 11, 11 have the middle code 11, with two below and three within,
    // giving 10.5 + (2.5 - 2) / 3, about 10.67. The middle code is itself in the range, so within
    // is at least 1.
    const auto [first, last] = std::equal_range(codes.begin(), codes.end(), *middle);
    const double below = double(first - codes.begin());
    const double within = double(last - first);
    // The step of width 1 around the code, its samples spread evenly over it.
    return code - 0.5 + (n / 2 - below) / within;
}

SweepPlace chooseSweepPlace(const QImage &frame, const profile::ProfileRegion &region)
{
    using profile::Channel;
    const bool ownChannel = region.channel == Channel::Red || region.channel == Channel::Green
                            || region.channel == Channel::Blue;
    SweepPlace best;
    // Starting below zero lets a black pixel of code 0 qualify. Ties keep the earlier find, red
    // before green before blue and then the leftmost column; if nothing qualifies, the place stays
    // at column 0, red.
    double brightest = -1;
    for (const Channel channel : {Channel::Red, Channel::Green, Channel::Blue}) {
        if (ownChannel && channel != region.channel)
            continue;
        profile::ProfileRegion read = region;
        read.channel = channel;
        const auto values = profile::sampleProfile(frame, read);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i] && *values[i] < fullScaleCode && *values[i] > brightest) {
                brightest = *values[i];
                best = {region.firstColumn + static_cast<int>(i), channel};
            }
    }
    return best;
}

SweepPoint sweepPoint(const std::vector<QImage> &frames, double exposure, const profile::ProfileRegion &region,
                      const SweepPlace &place)
{
    std::vector<double> codes;
    profile::ProfileRegion row = region;
    row.band = 1;
    row.channel = place.channel;
    const int offset = place.column - region.firstColumn;
    row.firstColumn = row.lastColumn = place.column;
    for (const QImage &frame : frames)
        for (int k = 0; k < region.band; ++k) {
            // The band's row k at this column, the nearest whole row of a
            // tilted line: codes are read, not interpolated.
            row.tilt = 0;
            // The tilt is worked into y here, which is why row.tilt is zero. Row 100, k = 2 and a
            // tilt of 0.1 at offset 14 give 103.4, so row 103 is read.
            const double y = region.row + k + region.tilt * offset;
            row.row = static_cast<int>(std::lround(y));
            if (const auto v = profile::sampleProfile(frame, row); !v.empty() && v[0])
                codes.push_back(*v[0]);
        }
    // This must come before codes is moved into sweepCode. With no pixels read, the point is
    // unclipped with a NaN code, which the fit and linearityOf skip.
    const bool clipped = !codes.empty() && *std::max_element(codes.begin(), codes.end()) >= fullScaleCode;
    return {exposure, sweepCode(std::move(codes)), clipped};
}

ToneCurve fitMeasuredToneCurve(const std::vector<SweepPoint> &sweep)
{
    std::vector<SweepPoint> usable;
    double firstClipped = std::numeric_limits<double>::infinity();
    for (const SweepPoint &p : sweep) {
        // Checked before the code is looked at, so a bad exposure stops the fit even on a point
        // that would be skipped. The negated form catches NaN as well.
        if (!(p.exposure > 0 && std::isfinite(p.exposure)))
            throw RadiometryError("tone-curve sweep: an exposure is not positive");
        if (!std::isfinite(p.code))
            continue;
        if (p.clipped || p.code >= fullScaleCode)
            firstClipped = std::min(firstClipped, p.exposure);
        else
            usable.push_back(p);
    }
    // Both the count of distinct exposures, which compares neighbours, and isotonic depend on this
    // order.
    std::sort(usable.begin(), usable.end(), [](const auto &a, const auto &b) { return a.exposure < b.exposure; });
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < usable.size(); ++i)
        distinct += i == 0 || usable[i].exposure != usable[i - 1].exposure;
    if (distinct < 4)
        throw RadiometryError("tone-curve sweep: needs at least four unclipped exposures");
    const std::vector<Block> knots = isotonic(usable);
    if (knots.size() < 2)
        throw RadiometryError("tone-curve sweep: the code does not rise with the exposure (is the scene lit and steady?)");
    double top = std::max(exposureAtTop(knots), knots.back().exposure());
    // An exposure that already clipped cannot lie below full scale, so it caps the extrapolation,
    // though never under the last knot. With the last knot at 8, an extrapolated 10 and clipping
    // at 9, top is 9 and that knot becomes 8 / 9. Without clipped points the cap is infinite.
    top = std::min(top, std::max(firstClipped, knots.back().exposure()));
    ToneCurve curve;
    curve.kind = ToneCurve::Kind::Measured;
    for (const Block &k : knots) {
        curve.codes.push_back(k.code());
        curve.linear.push_back(std::min(1.0, k.exposure() / top));
    }
    // Closes the curve at the top code, so codes above the last knot have a segment to lie on.
    if (curve.codes.back() < fullScaleCode) {
        curve.codes.push_back(fullScaleCode);
        curve.linear.push_back(1);
    }
    checkToneCurve(curve);
    return curve;
}

Linearity linearityOf(const std::vector<SweepPoint> &sweep, const ToneCurve &curve)
{
    std::vector<std::pair<double, double>> points; // exposure, linear
    for (const SweepPoint &p : sweep)
        if (!p.clipped && std::isfinite(p.code) && p.code > 2 && p.code < fullScaleCode && p.exposure > 0)
            points.emplace_back(p.exposure, curve.linearise(p.code));
    Linearity result;
    result.points = static_cast<int>(points.size());
    // The deviations stay 0 here as they would for a perfect fit; only points tells the two apart.
    if (points.empty())
        return result;
    // The line through zero that fits best in relative terms: the mean of
    // linear / exposure.
    double slope = 0;
    // Ratios give dim and bright points equal weight. Linear values 0.10 and 0.22 at exposures 1
    // and 2 give a slope of 0.105 and deviations of about -4.8 % and +4.8 %.
    for (const auto &[t, v] : points)
        slope += v / t;
    slope /= double(points.size());
    double squares = 0;
    for (const auto &[t, v] : points) {
        const double deviation = v / (slope * t) - 1;
        squares += deviation * deviation;
        result.worstDeviation = std::max(result.worstDeviation, std::abs(deviation));
    }
    result.rmsDeviation = std::sqrt(squares / double(points.size()));
    return result;
}

} // namespace dunel::radiometry
