#include "colour/correlated_colour_temperature.h"

#include "spectrum/planck.h"

#include <cmath>
#include <vector>

namespace dunel::colour {

namespace {

struct LocusPoint {
    double kelvin;
    Uv uv;
};

// Fine enough that the sums are the integral of Planck's law times the
// linearly interpolated tables to far better than 0.1 K at 25000 K (1 nm
// steps are 0.6 K off there).
constexpr double locusStepNm = 0.2;
constexpr double rangeSlackK = 0.5;

struct LocusSums {
    std::vector<double> nm;
    std::vector<double> xBar, yBar, zBar;
};

const LocusSums &locusSums()
{
    static const LocusSums sums = [] {
        LocusSums s;
        const auto &observer = spectrum::cie1931Observer();
        s.nm = spectrum::uniformGrid(visibleFirstNm, visibleLastNm, locusStepNm);
        for (const double nm : s.nm) {
            s.xBar.push_back(observer.x.valueAt(nm));
            s.yBar.push_back(observer.y.valueAt(nm));
            s.zBar.push_back(observer.z.valueAt(nm));
        }
        return s;
    }();
    return sums;
}

// Ohno's table: 1 % steps, a little beyond the range on both sides so that
// the ends have neighbours.
const std::vector<LocusPoint> &locusTable()
{
    static const std::vector<LocusPoint> table = [] {
        std::vector<LocusPoint> t;
        for (double kelvin = lowestCctK / 1.02; kelvin < highestCctK * 1.02; kelvin *= 1.01)
            t.push_back({kelvin, planckianUv(kelvin)});
        return t;
    }();
    return table;
}

double distanceSquared(const Uv &a, const Uv &b)
{
    return (a.u - b.u) * (a.u - b.u) + (a.v - b.v) * (a.v - b.v);
}

} // namespace

Uv planckianUv(double temperatureK)
{
    const LocusSums &s = locusSums();
    Tristimulus sum;
    // Trapezoid weights on the grid: half at the ends.
    for (std::size_t i = 0; i < s.nm.size(); ++i) {
        const double weight = (i == 0 || i + 1 == s.nm.size()) ? 0.5 : 1.0;
        const double power = spectrum::planckRadiance(s.nm[i], temperatureK) * weight;
        sum.X += power * s.xBar[i];
        sum.Y += power * s.yBar[i];
        sum.Z += power * s.zBar[i];
    }
    return uv1960(sum);
}

std::optional<CorrelatedColourTemperature> correlatedColourTemperature(const Uv &uv)
{
    const auto &table = locusTable();
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (distanceSquared(uv, table[i].uv) < distanceSquared(uv, table[nearest].uv))
            nearest = i;
    }
    if (nearest == 0 || nearest + 1 == table.size())
        return std::nullopt;

    // The distance to the locus has one minimum between the neighbours;
    // search it in mireds, where the locus is closer to evenly spaced.
    double lo = 1e6 / table[nearest + 1].kelvin;
    double hi = 1e6 / table[nearest - 1].kelvin;
    const double golden = (std::sqrt(5.0) - 1) / 2;
    double a = hi - golden * (hi - lo);
    double b = lo + golden * (hi - lo);
    double fa = distanceSquared(uv, planckianUv(1e6 / a));
    double fb = distanceSquared(uv, planckianUv(1e6 / b));
    while (hi - lo > 1e-7) {
        if (fa < fb) {
            hi = b;
            b = a;
            fb = fa;
            a = hi - golden * (hi - lo);
            fa = distanceSquared(uv, planckianUv(1e6 / a));
        } else {
            lo = a;
            a = b;
            fa = fb;
            b = lo + golden * (hi - lo);
            fb = distanceSquared(uv, planckianUv(1e6 / b));
        }
    }
    const double found = 1e6 / ((lo + hi) / 2);
    // The search's own rounding must not turn a source at an end of the
    // range away.
    if (found < lowestCctK - rangeSlackK || found > highestCctK + rangeSlackK)
        return std::nullopt;
    const Uv onLocus = planckianUv(found);
    const double distance = std::sqrt(distanceSquared(uv, onLocus));
    return CorrelatedColourTemperature{found, uv.v >= onLocus.v ? distance : -distance};
}

} // namespace dunel::colour
