#include "measure/peaks.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace dunel::measure {
namespace {

bool present(const Profile &p, long i)
{
    return i >= 0 && i < static_cast<long>(p.size()) && hasValue(p[static_cast<std::size_t>(i)]);
}

double at(const Profile &p, long i)
{
    return p[static_cast<std::size_t>(i)];
}

// Lowest value on one side before the profile rises above top, runs out or
// reaches a gap.
double valley(const Profile &p, long from, long step, double top)
{
    double lowest = top;
    for (long i = from + step; present(p, i) && at(p, i) <= top; i += step)
        lowest = std::min(lowest, at(p, i));
    return lowest;
}

double threePointCentre(const Profile &p, long i)
{
    if (!present(p, i - 1) || !present(p, i + 1))
        return static_cast<double>(i);
    const double a = at(p, i - 1);
    const double b = at(p, i);
    const double c = at(p, i + 1);
    const double curvature = a - 2 * b + c;
    if (curvature >= 0)
        return static_cast<double>(i);
    return static_cast<double>(i) + std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
}

} // namespace

double peakCentre(const Profile &profile, int column, double base)
{
    const long top = column;
    const double height = at(profile, top) - base;
    if (!(height > 0))
        return column;
    // Down to a fifth of the height: more samples steady the centre, lower
    // ones are mostly the noise of the background.
    constexpr double fitFloor = 0.2;
    const auto above = [&](long i) { return present(profile, i) && at(profile, i) - base > fitFloor * height; };
    constexpr long reach = 64; // wider peaks than this are no line of a spectrum
    // Only the peak's own flanks: past a valley the samples are a
    // neighbour's, which would drag the centre towards it.
    long left = top;
    while (left > top - reach && above(left - 1) && at(profile, left - 1) <= at(profile, left))
        --left;
    long right = top;
    while (right < top + reach && above(right + 1) && at(profile, right + 1) <= at(profile, right))
        ++right;
    if (right - left + 1 < 3)
        return threePointCentre(profile, top);

    // Weights (y − base)²: the logarithm stretches the noise of low samples,
    // and the weight undoes that stretch.
    const auto rows = static_cast<Eigen::Index>(right - left + 1);
    Eigen::MatrixXd design(rows, 3);
    Eigen::VectorXd target(rows);
    for (Eigen::Index r = 0; r < rows; ++r) {
        const long i = left + static_cast<long>(r);
        const double y = at(profile, i) - base;
        const double u = static_cast<double>(i - top);
        design(r, 0) = y;
        design(r, 1) = y * u;
        design(r, 2) = y * u * u;
        target(r) = y * std::log(y);
    }
    const Eigen::Vector3d c = design.colPivHouseholderQr().solve(target);
    if (!(c(2) < 0))
        return threePointCentre(profile, top);
    const double offset = -c(1) / (2 * c(2));
    if (!std::isfinite(offset) || offset < static_cast<double>(left - top) || offset > static_cast<double>(right - top))
        return threePointCentre(profile, top);
    return static_cast<double>(top) + offset;
}

std::vector<Peak> findPeaks(const Profile &profile, const PeakSettings &settings)
{
    std::vector<Peak> candidates;
    const long n = static_cast<long>(profile.size());
    for (long i = 1; i < n - 1; ++i) {
        if (!present(profile, i) || !present(profile, i - 1) || at(profile, i - 1) >= at(profile, i))
            continue;
        long end = i; // a flat top runs to end
        while (end + 1 < n && present(profile, end + 1) && at(profile, end + 1) == at(profile, i))
            ++end;
        if (!present(profile, end + 1) || at(profile, end + 1) >= at(profile, i)) {
            i = end;
            continue;
        }
        const long middle = (i + end) / 2;
        const double value = at(profile, i);
        const double base = std::max(valley(profile, i, -1, value), valley(profile, end, +1, value));
        const double prominence = value - base;
        if (prominence >= settings.minProminence && prominence > 0)
            candidates.push_back({static_cast<int>(middle), peakCentre(profile, static_cast<int>(middle), base), value,
                                  prominence});
        i = end;
    }

    // Highest first, each keeping its distance from those already kept.
    std::vector<Peak> byHeight = candidates;
    std::stable_sort(byHeight.begin(), byHeight.end(), [](const Peak &a, const Peak &b) { return a.value > b.value; });
    std::vector<Peak> kept;
    for (const Peak &peak : byHeight) {
        const bool tooClose = std::any_of(kept.begin(), kept.end(), [&](const Peak &k) {
            return std::abs(k.column - peak.column) < std::max(1, settings.minDistance);
        });
        if (!tooClose)
            kept.push_back(peak);
    }
    std::sort(kept.begin(), kept.end(), [](const Peak &a, const Peak &b) { return a.column < b.column; });
    return kept;
}

} // namespace dunel::measure
