/*
 * Thins timed trend values into per-bin means and drops points older than the time kept.
 */
#include "trends/trend_history.h"

#include <algorithm>
#include <cmath>

namespace dunel::trends {

// The defaults give 14400 s / 20000 = 0.72 s per bin; a maxPoints of 0 counts as 1.
TrendHistory::TrendHistory(std::chrono::seconds keep, std::size_t maxPoints)
    : keep_(static_cast<double>(keep.count()))
    , bin_(keep_ / static_cast<double>(std::max<std::size_t>(maxPoints, 1)))
{
}

void TrendHistory::reset(std::size_t trendCount)
{
    trends_.assign(trendCount, Series{});
    last_ = 0;
}

void TrendHistory::add(double seconds, const std::vector<std::optional<double>> &values)
{
    seconds = std::max(seconds, last_);
    last_ = seconds;
    const auto bin = static_cast<long long>(std::floor(seconds / bin_));
    for (std::size_t t = 0; t < trends_.size() && t < values.size(); ++t) {
        Series &s = trends_[t];
        const auto &value = values[t];
        if (value && std::isfinite(*value)) {
            s.latest = *value;
            // A new bin starts a new point; otherwise the newest point is rewritten with the
            // updated means.
            if (s.bin != bin || s.points.empty()) {
                s.bin = bin;
                s.count = 0;
                s.timeSum = s.valueSum = 0;
                s.points.push_back({});
            }
            ++s.count;
            s.timeSum += seconds;
            s.valueSum += *value;
            s.points.back() = {s.timeSum / static_cast<double>(s.count), s.valueSum / static_cast<double>(s.count)};
        }
        // Runs for trends without a value too, so their old points still expire, while latest
        // stays.
        while (!s.points.empty() && s.points.front().seconds < seconds - keep_)
            s.points.pop_front();
    }
}

} // namespace dunel::trends
