#include "wavelength/line_signal.h"

#include "measure/calibration.h"
#include "wavelength/line_peaks.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace dunel::wavelength {
namespace {

// Below this many line widths a hump is taken as lines, above it as the
// background (stray light, a continuum under the lines).
constexpr double backgroundWidths = 25;
// The weaker of two lines that show as one top is at least this share of
// the top (the share of a neighbour the matching counts as pulling a peak).
constexpr double joinedShare = 0.25;

// The running minimum (or maximum) over a window of size columns centred
// on each.
std::vector<double> running(const std::vector<double> &v, std::size_t size, bool maximum)
{
    std::vector<double> out(v.size());
    std::deque<std::size_t> window; // indices, their values monotone
    const std::size_t half = size / 2;
    const auto keeps = [&](double a, double b) { return maximum ? a >= b : a <= b; };
    std::size_t next = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        for (; next < v.size() && next <= i + half; ++next) {
            while (!window.empty() && keeps(v[next], v[window.back()]))
                window.pop_back();
            window.push_back(next);
        }
        while (window.front() + half < i)
            window.pop_front();
        out[i] = v[window.front()];
    }
    return out;
}

// The background: the profile opened (a running minimum, then maximum)
// over a window wider than any group of lines, then smoothed over it.
std::vector<double> background(const std::vector<double> &v, std::size_t size)
{
    const std::vector<double> opened = running(running(v, size, false), size, true);
    std::vector<double> smooth(v.size());
    const std::size_t half = size / 2;
    double sum = 0;
    std::size_t low = 0, high = 0; // [low, high) summed
    for (std::size_t i = 0; i < v.size(); ++i) {
        for (; high < v.size() && high <= i + half; ++high)
            sum += opened[high];
        for (; low + half < i; ++low)
            sum -= opened[low];
        smooth[i] = sum / static_cast<double>(high - low);
    }
    return smooth;
}

} // namespace

LineSignal::LineSignal(const measure::Profile &profile, int firstColumn, double lineWidth)
    : signal_(profile.begin(), profile.end())
    , firstColumn_(firstColumn)
    , threshold_(peakThreshold(profile))
{
    if (signal_.empty())
        return;
    double low = INFINITY;
    for (double v : signal_)
        if (measure::hasValue(v))
            low = std::min(low, v);
    for (double &v : signal_)
        if (!measure::hasValue(v))
            v = low;
    const auto window = static_cast<std::size_t>(std::lround(backgroundWidths * std::max(lineWidth, 1.0))) | 1;
    const std::vector<double> under = background(signal_, window);
    for (std::size_t i = 0; i < signal_.size(); ++i)
        signal_[i] = measure::hasValue(profile[i]) ? signal_[i] - under[i] : 0;
}

bool LineSignal::joined(const std::vector<double> &coefficients, double nmA, double nmB) const
{
    const std::size_t n = signal_.size();
    if (n < 2 || !(threshold_ > 0))
        return false;
    // Only the stretch between the two is needed: the columns of the
    // wavelengths found by bisection on the monotone mapping.
    const auto columnOf = [&](double nm) {
        double low = firstColumn_, high = firstColumn_ + static_cast<double>(n - 1);
        const bool ascending = measure::polynomialAt(coefficients, high) > measure::polynomialAt(coefficients, low);
        if ((nm - measure::polynomialAt(coefficients, low)) * (nm - measure::polynomialAt(coefficients, high)) > 0)
            return static_cast<double>(NAN);
        for (int i = 0; i < 40; ++i) {
            const double mid = (low + high) / 2;
            ((measure::polynomialAt(coefficients, mid) < nm) == ascending ? low : high) = mid;
        }
        return (low + high) / 2 - firstColumn_;
    };
    const double a = columnOf(nmA), b = columnOf(nmB);
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    const auto from = static_cast<std::size_t>(std::lround(std::min(a, b)));
    const auto to = static_cast<std::size_t>(std::lround(std::max(a, b)));
    const double lower = std::min(signal_[from], signal_[to]);
    if (!(lower >= threshold_))
        return false;
    double highest = lower;
    for (std::size_t k = from; k <= to; ++k) {
        if (signal_[k] < lower / 2)
            return false;
        highest = std::max(highest, signal_[k]);
    }
    // A lone line's own flank a line width off is a twentieth of its top:
    // the other end must be a line of its own, as strong a share of the
    // top as a neighbour that merges with it.
    return lower >= joinedShare * highest;
}

} // namespace dunel::wavelength
