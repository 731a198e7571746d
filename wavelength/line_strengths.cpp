#include "wavelength/line_strengths.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dunel::wavelength {
namespace {

// A factor of 4 in height: the table's intensities are those of the
// element, not of a particular lamp (a factor of 2 to 3 either way), and a
// peak's height also depends on where the line falls on the pixels.
const double allowed = std::log(4.0);
constexpr std::size_t fewestGroups = 8;

struct Model {
    double power = 1;
    Eigen::Vector3d trend = Eigen::Vector3d::Zero(); // scale, then linear and quadratic in u
    double cost = std::numeric_limits<double>::infinity();
};

double predicted(const Model &m, double logTable, double u)
{
    return m.power * logTable + m.trend[0] + m.trend[1] * u + m.trend[2] * u * u;
}

} // namespace

int strengthDisagreements(const std::vector<GroupStrength> &groups, double weakestPeak)
{
    std::vector<const GroupStrength *> seen;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const auto &g : groups)
        if (g.table > 0) {
            low = std::min(low, g.nm);
            high = std::max(high, g.nm);
            if (g.seen > 0)
                seen.push_back(&g);
        }
    if (seen.size() < fewestGroups || !(high > low) || !(weakestPeak > 0))
        return 0;
    const double middle = (low + high) / 2, half = (high - low) / 2;
    const auto uOf = [&](const GroupStrength &g) { return (g.nm - middle) / half; };

    // For each power of the tone curve, the trend by least squares over the
    // groups that agree with the last one (starting from all), a few rounds:
    // a wrong group then pulls the others no more.
    Model best;
    for (int step = 0; step <= 9; ++step) {
        Model m;
        m.power = 0.3 + 0.1 * step;
        std::vector<bool> use(seen.size(), true);
        for (int round = 0; round < 5; ++round) {
            Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
            Eigen::Vector3d right = Eigen::Vector3d::Zero();
            std::size_t used = 0;
            for (std::size_t i = 0; i < seen.size(); ++i) {
                if (!use[i])
                    continue;
                const double u = uOf(*seen[i]);
                const Eigen::Vector3d row(1, u, u * u);
                normal += row * row.transpose();
                right += row * (std::log(seen[i]->seen) - m.power * std::log(seen[i]->table));
                ++used;
            }
            if (used < 3)
                break;
            m.trend = normal.ldlt().solve(right);
            for (std::size_t i = 0; i < seen.size(); ++i)
                use[i] = std::abs(std::log(seen[i]->seen) - predicted(m, std::log(seen[i]->table), uOf(*seen[i])))
                         <= allowed;
        }
        m.cost = 0;
        for (const auto *g : seen)
            m.cost += std::min(std::abs(std::log(g->seen) - predicted(m, std::log(g->table), uOf(*g))), 2 * allowed);
        if (m.cost < best.cost)
            best = m;
    }

    int disagreements = 0;
    for (const auto &g : groups) {
        if (!(g.table > 0))
            continue;
        const double expected = predicted(best, std::log(g.table), uOf(g));
        if (g.seen > 0)
            disagreements += std::abs(std::log(g.seen) - expected) > allowed ? 1 : 0;
        else
            disagreements += expected > std::log(weakestPeak) + allowed ? 1 : 0;
    }
    return disagreements;
}

} // namespace dunel::wavelength
