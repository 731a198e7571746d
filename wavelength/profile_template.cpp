#include "wavelength/profile_template.h"

#include "measure/calibration.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace dunel::wavelength {
namespace {

// Sliding minimum over a window of 2·half + 1 columns (gaps skipped).
std::vector<double> slidingMinimum(const std::vector<double> &v, std::size_t half)
{
    std::vector<double> out(v.size(), measure::noValue);
    std::deque<std::size_t> window; // indices with increasing values
    std::size_t next = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::size_t end = std::min(v.size(), i + half + 1);
        for (; next < end; ++next) {
            if (!measure::hasValue(v[next]))
                continue;
            while (!window.empty() && v[window.back()] >= v[next])
                window.pop_back();
            window.push_back(next);
        }
        while (!window.empty() && window.front() + half < i)
            window.pop_front();
        if (!window.empty())
            out[i] = v[window.front()];
    }
    return out;
}

std::vector<double> slidingMaximum(const std::vector<double> &v, std::size_t half)
{
    std::vector<double> negated(v.size());
    std::transform(v.begin(), v.end(), negated.begin(), [](double x) { return -x; });
    std::vector<double> out = slidingMinimum(negated, half);
    std::transform(out.begin(), out.end(), out.begin(), [](double x) { return -x; });
    return out;
}

} // namespace

ObservedShape observedShape(const measure::Profile &profile, int firstColumn, double lineWidth)
{
    // An opening (minimum, then maximum) over several line widths follows
    // the background under the lines, not the lines; dense blends a few
    // widths across are still narrower than the window.
    const auto half = static_cast<std::size_t>(std::ceil(std::max(8.0, 6 * lineWidth)));
    const std::vector<double> background = slidingMaximum(slidingMinimum(profile, half), half);
    ObservedShape shape{std::vector<double>(profile.size(), measure::noValue), firstColumn};
    for (std::size_t i = 0; i < profile.size(); ++i)
        if (measure::hasValue(profile[i]) && measure::hasValue(background[i]))
            shape.values[i] = std::sqrt(std::max(0.0, profile[i] - background[i]));
    return shape;
}

double templateMatch(const ObservedShape &observed, const std::vector<double> &coefficients,
                     const std::vector<ReferenceLine> &lines, double lineWidth)
{
    const std::size_t n = observed.values.size();
    if (n < 2 || coefficients.size() < 2)
        return 0;
    // The lamp drawn at each column: every line is a Gaussian in columns,
    // its centre where the mapping puts its wavelength.
    std::vector<double> drawn(n, 0.0);
    const double sigma = std::max(lineWidth, 1.0) / (2 * std::sqrt(2 * std::log(2.0)));
    const auto reach = static_cast<long>(std::ceil(4 * sigma));
    std::vector<double> nm(n);
    for (std::size_t i = 0; i < n; ++i)
        nm[i] = measure::polynomialAt(coefficients, static_cast<double>(observed.firstColumn) + static_cast<double>(i));
    const bool rising = nm.back() > nm.front();
    for (const auto &line : lines) {
        // The column where the (monotone) mapping meets the line, from the
        // nearest column by bisection and the slope there.
        const auto at = rising ? std::lower_bound(nm.begin(), nm.end(), line.nm)
                               : std::lower_bound(nm.begin(), nm.end(), line.nm, std::greater<>());
        const auto index = static_cast<long>(at - nm.begin());
        if (index <= 0 || index >= static_cast<long>(n))
            continue;
        const auto k = static_cast<std::size_t>(index);
        const double centre = static_cast<double>(k - 1) + (line.nm - nm[k - 1]) / (nm[k] - nm[k - 1]);
        const double weight = std::sqrt(line.intensity);
        for (long c = index - reach - 1; c <= index + reach; ++c) {
            if (c < 0 || c >= static_cast<long>(n))
                continue;
            const double d = (static_cast<double>(c) - centre) / sigma;
            drawn[static_cast<std::size_t>(c)] += weight * std::exp(-0.5 * d * d);
        }
    }
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double y = observed.values[i];
        if (!measure::hasValue(y))
            continue;
        const double x = std::sqrt(drawn[i]);
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
        count += 1;
    }
    if (count < 2)
        return 0;
    const double vx = sxx - sx * sx / count, vy = syy - sy * sy / count;
    if (!(vx > 0) || !(vy > 0))
        return 0;
    return (sxy - sx * sy / count) / std::sqrt(vx * vy);
}

} // namespace dunel::wavelength
