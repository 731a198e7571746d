#include "trends/trend_values.h"

#include "measure/peaks.h"

#include <algorithm>
#include <cmath>

namespace dunel::trends {
namespace {

using measure::hasValue;
using measure::Profile;

struct Moments {
    double area = 0;  // ∫ y dx
    double first = 0; // ∫ x·y dx
};

bool covers(const TrendAxis &axis, const Span &span)
{
    if (axis.size() < 2)
        return false;
    const double a = axis.at(0), b = axis.at(axis.size() - 1);
    const double lo = std::min(a, b), hi = std::max(a, b);
    // A range given as the axis's own ends holds them, whatever the last
    // bit of the calibration's arithmetic.
    const double slack = 1e-9 * (hi - lo);
    return lo - slack <= span.from && span.to <= hi + slack;
}

// Over the straight lines between the samples: exact for them, the end
// intervals counted by the part inside the span.
std::optional<Moments> moments(const TrendAxis &axis, const Profile &profile, const Span &span)
{
    if (!covers(axis, span))
        return std::nullopt;
    Moments sum;
    for (std::size_t i = 0; i + 1 < axis.size(); ++i) {
        double u = axis.at(i), v = axis.at(i + 1);
        double yu = profile[i], yv = profile[i + 1];
        if (u > v) {
            std::swap(u, v);
            std::swap(yu, yv);
        }
        const double lo = std::max(u, span.from), hi = std::min(v, span.to);
        if (!(lo < hi))
            continue;
        if (!hasValue(yu) || !hasValue(yv))
            return std::nullopt;
        const double slope = (yv - yu) / (v - u);
        const double ya = yu + slope * (lo - u), yb = yu + slope * (hi - u);
        sum.area += (hi - lo) * (ya + yb) / 2;
        sum.first += (hi - lo) / 6 * (lo * (2 * ya + yb) + hi * (ya + 2 * yb));
    }
    return sum;
}

// The profile at x, straight between the two samples around it.
std::optional<double> valueAt(const TrendAxis &axis, const Profile &profile, double x)
{
    for (std::size_t i = 0; i + 1 < axis.size(); ++i) {
        const double u = axis.at(i), v = axis.at(i + 1);
        if (x < std::min(u, v) || x > std::max(u, v))
            continue;
        const double yu = profile[i], yv = profile[i + 1];
        // Exactly on a sample, its neighbour's gap does not matter.
        if (x == u)
            return hasValue(yu) ? std::optional(yu) : std::nullopt;
        if (x == v)
            return hasValue(yv) ? std::optional(yv) : std::nullopt;
        if (!hasValue(yu) || !hasValue(yv))
            return std::nullopt;
        return yu + (yv - yu) * (x - u) / (v - u);
    }
    if (axis.size() == 1 && axis.at(0) == x && hasValue(profile[0]))
        return profile[0];
    return std::nullopt;
}

struct PeakTop {
    std::size_t top;
    double base;
};

std::optional<PeakTop> peakIn(const TrendAxis &axis, const Profile &profile, const Span &span)
{
    std::optional<std::size_t> top, first, last;
    std::optional<double> base;
    for (std::size_t i = 0; i < axis.size(); ++i) {
        const double x = axis.at(i);
        if (x < span.from || x > span.to || !hasValue(profile[i]))
            continue;
        first = first ? std::min(*first, i) : i;
        last = i;
        if (!top || profile[i] > profile[*top])
            top = i;
        base = base ? std::min(*base, profile[i]) : profile[i];
    }
    if (!top || !(profile[*top] > *base))
        return std::nullopt;
    // A top at the range's end with higher samples beyond it is the slope
    // of something outside the range, not a peak within it.
    const auto higherBeyond = [&](std::size_t edge, bool left) {
        if (left ? edge == 0 : edge + 1 >= profile.size())
            return false;
        const double beyond = profile[left ? edge - 1 : edge + 1];
        return hasValue(beyond) && beyond >= profile[edge];
    };
    if ((*top == *first && higherBeyond(*top, true)) || (*top == *last && higherBeyond(*top, false)))
        return std::nullopt;
    return PeakTop{*top, *base};
}

// The line's height above the base, which the highest sample falls short of
// when the centre lies between two columns (by 7 % for a line 3 columns wide
// centred halfway): the top of the Gaussian through the three samples at the
// top, exact for a Gaussian line.
double topHeight(const Profile &profile, const PeakTop &peak)
{
    const double top = profile[peak.top] - peak.base;
    if (peak.top == 0 || peak.top + 1 >= profile.size())
        return top;
    const double left = profile[peak.top - 1] - peak.base, right = profile[peak.top + 1] - peak.base;
    if (!(left > 0) || !(right > 0))
        return top;
    const double a = std::log(left), b = std::log(top), c = std::log(right);
    const double curvature = a - 2 * b + c;
    if (!(curvature < 0))
        return top;
    const double offset = 0.5 * (a - c) / curvature;
    if (std::abs(offset) > 0.5)
        return top;
    return std::exp(b - curvature * offset * offset / 2);
}

// The sub-sample index where the profile falls through level, walking from
// the top one way; none at a gap or the profile's end.
std::optional<double> crossing(const Profile &profile, std::size_t top, double level, bool left)
{
    std::size_t i = top;
    while (true) {
        if (left ? i == 0 : i + 1 >= profile.size())
            return std::nullopt;
        const std::size_t next = left ? i - 1 : i + 1;
        if (!hasValue(profile[next]))
            return std::nullopt;
        if (profile[next] <= level) {
            const double fraction = (profile[i] - level) / (profile[i] - profile[next]);
            return static_cast<double>(i) + (left ? -fraction : fraction);
        }
        i = next;
    }
}

std::optional<double> absorbanceAt(const TrendAxis &axis, const Profile &profile, double x,
                                   const AbsorbanceReference *reference)
{
    if (!reference || reference->reference.size() != profile.size())
        return std::nullopt;
    const auto signal = valueAt(axis, profile, x);
    const auto light = valueAt(axis, reference->reference, x);
    std::optional<double> dark = 0.0;
    if (reference->dark.size() == profile.size())
        dark = valueAt(axis, reference->dark, x);
    if (!signal || !light || !dark || !(*light > *dark) || !(*signal > *dark))
        return std::nullopt;
    return -std::log10((*signal - *dark) / (*light - *dark));
}

} // namespace

std::optional<double> trendValue(const Trend &trend, const TrendAxis &axis, const Profile &profile,
                                 const AbsorbanceReference *reference)
{
    if (profile.size() != axis.size())
        return std::nullopt;
    switch (trend.kind) {
    case Trend::Kind::Peak: {
        const auto peak = peakIn(axis, profile, trend.span);
        if (!peak)
            return std::nullopt;
        return axis.position(measure::peakCentre(profile, static_cast<int>(peak->top), peak->base));
    }
    case Trend::Kind::Fwhm: {
        const auto peak = peakIn(axis, profile, trend.span);
        if (!peak)
            return std::nullopt;
        const double half = peak->base + topHeight(profile, *peak) / 2;
        const auto left = crossing(profile, peak->top, half, true);
        const auto right = crossing(profile, peak->top, half, false);
        if (!left || !right)
            return std::nullopt;
        return std::abs(axis.position(*right) - axis.position(*left));
    }
    case Trend::Kind::Centroid: {
        const auto m = moments(axis, profile, trend.span);
        if (!m || !(m->area != 0))
            return std::nullopt;
        return m->first / m->area;
    }
    case Trend::Kind::Integral: {
        const auto m = moments(axis, profile, trend.span);
        return m ? std::optional(m->area) : std::nullopt;
    }
    case Trend::Kind::Ratio: {
        const auto top = moments(axis, profile, trend.span);
        const auto bottom = moments(axis, profile, trend.other);
        if (!top || !bottom || bottom->area == 0)
            return std::nullopt;
        return top->area / bottom->area;
    }
    case Trend::Kind::Value:
        return valueAt(axis, profile, trend.at);
    case Trend::Kind::Absorbance:
        return absorbanceAt(axis, profile, trend.at, reference);
    }
    return std::nullopt;
}

std::vector<std::optional<double>> trendValues(const std::vector<Trend> &trends, const TrendAxis &axis,
                                               const Profile &profile, const AbsorbanceReference *reference)
{
    std::vector<std::optional<double>> values;
    values.reserve(trends.size());
    for (const Trend &trend : trends)
        values.push_back(trendValue(trend, axis, profile, reference));
    return values;
}

} // namespace dunel::trends
