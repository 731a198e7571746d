#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace dunel::measure {

// One value per column. NaN marks a column without a value: beyond the
// frame, or a ratio whose reference is zero. NaN rather than an optional so
// the arithmetic of averaging and subtracting carries gaps along by itself.
using Profile = std::vector<double>;

constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

inline bool hasValue(double v)
{
    return std::isfinite(v);
}

inline Profile toProfile(const std::vector<std::optional<double>> &samples)
{
    Profile profile;
    profile.reserve(samples.size());
    for (const auto &sample : samples)
        profile.push_back(sample ? *sample : noValue);
    return profile;
}

} // namespace dunel::measure
