#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace dunel::trends {

// The recent past of a set of trends, for a strip chart: per trend, points
// of (time, value) over the last `keep`, in memory bounded by maxPoints per
// trend whatever the rate. Time is cut into bins of keep / maxPoints; the
// values of one trend that fall into one bin make one point, their mean at
// their mean time. A profile without a value for a trend adds nothing to it.
class TrendHistory {
public:
    struct Point {
        double seconds; // since the epoch
        double value;
    };

    explicit TrendHistory(std::chrono::seconds keep = std::chrono::hours(4), std::size_t maxPoints = 20'000);

    // Forgets everything and holds trendCount trends from now on.
    void reset(std::size_t trendCount);
    // One profile's values, one per trend, at seconds since the epoch
    // (never going back: a value earlier than the last is taken as at it).
    void add(double seconds, const std::vector<std::optional<double>> &values);

    std::size_t trendCount() const { return trends_.size(); }
    const std::deque<Point> &points(std::size_t trend) const { return trends_[trend].points; }
    // The newest value given (not the bin's mean), if any came.
    std::optional<double> latest(std::size_t trend) const { return trends_[trend].latest; }
    double binSeconds() const { return bin_; }
    double keepSeconds() const { return keep_; }

private:
    struct Series {
        std::deque<Point> points;
        // Of the newest point's bin: its index, how many values and their sums.
        long long bin = -1;
        std::size_t count = 0;
        double timeSum = 0, valueSum = 0;
        std::optional<double> latest;
    };
    double keep_;
    double bin_;
    double last_ = 0;
    std::vector<Series> trends_;
};

} // namespace dunel::trends
