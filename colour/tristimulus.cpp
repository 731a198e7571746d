/*
 * Turns a spectrum into X, Y and Z sums, then into chromaticity coordinates. summationGrid comes
 * first: it settles the ascending wavelengths and the trapezoid weight of each, and integrate
 * reads spectrum and observer at exactly those points. The grid does not depend on the observer
 * passed to integrate, so the same grid can be used with more than one. The coordinate functions
 * divide the sums by one another, so the spectrum's absolute scale drops out.
 */
#include "colour/tristimulus.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace dunel::colour {

namespace {

// Points from `from` towards `to` (excluded) at about `step` apart.
void fill(std::vector<double> &nm, double from, double to, double step)
{
    const double span = to - from;
    // Rounding the count up keeps the spacing even and no wider than step: 380 to 392 at 5 gives
    // three points, 380, 384 and 388. The 1e-9 stops a quotient a rounding error above a whole
    // number from adding a point.
    const auto count = static_cast<int>(std::ceil(std::abs(span) / step - 1e-9));
    for (int k = 0; k < count; ++k)
        nm.push_back(from + span * k / count);
}

} // namespace

SummationGrid summationGrid(const spectrum::Spectrum &spectrum)
{
    const auto &w = spectrum.wavelengths();
    SummationGrid grid;
    const double first = spectrum.firstNm();
    const double last = spectrum.lastNm();
    if (last <= visibleFirstNm || first >= visibleLastNm)
        throw std::domain_error("the spectrum lies wholly outside 380–780 nm");
    // The spectrum's own steps at each end set the spacing of the points
    // added beyond it.
    if (first > visibleFirstNm + reachSlackNm) {
        grid.extrapolated = true;
        // A spectrum starting at 400 nm in 10 nm steps gets 380 and 390 here; 400 itself is pushed
        // next.
        fill(grid.nm, visibleFirstNm, std::min(first, visibleLastNm), w[1] - w[0]);
    }
    grid.nm.push_back(std::max(first, visibleFirstNm));
    for (const double nm : w) {
        // The strict comparisons skip the start point already pushed and leave 780 to the branches
        // below.
        if (nm > grid.nm.back() && nm < visibleLastNm)
            grid.nm.push_back(nm);
    }
    if (last < visibleLastNm - reachSlackNm) {
        grid.extrapolated = true;
        const double from = std::max(last, visibleFirstNm);
        std::vector<double> above;
        // Filled downwards so that 780 is itself a point and the excluded end is the measured one
        // already in the grid. The reverse walk then restores ascending order.
        fill(above, visibleLastNm, from, w[w.size() - 1] - w[w.size() - 2]);
        for (auto it = above.rbegin(); it != above.rend(); ++it) {
            if (*it > grid.nm.back())
                grid.nm.push_back(*it);
        }
    } else if (visibleLastNm > grid.nm.back()) {
        grid.nm.push_back(visibleLastNm);
    }
    // The tables' own wavelengths join the grid: between them the
    // interpolated tables are straight, so the trapezoid rule does not
    // straddle a bend.
    std::vector<double> joined;
    const auto &nodes = spectrum::cie1931Observer().x.wavelengths();
    // std::merge needs both lists ascending, which is why the grid is built in order above.
    std::merge(grid.nm.begin(), grid.nm.end(), nodes.begin(), nodes.end(), std::back_inserter(joined));
    grid.nm.clear();
    for (const double nm : joined) {
        // Where a table node and a spectrum point coincide to within 1e-9 nm, the first is kept
        // and the other dropped.
        if (nm >= visibleFirstNm && nm <= visibleLastNm && (grid.nm.empty() || nm - grid.nm.back() > 1e-9))
            grid.nm.push_back(nm);
    }
    const std::size_t n = grid.nm.size();
    grid.weight.assign(n, 0.0);
    // Each interval gives half its width to both of its ends: points 380, 385 and 387 get weights
    // 2.5, 3.5 and 1, which add up to the 7 nm covered.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double half = (grid.nm[i + 1] - grid.nm[i]) / 2;
        grid.weight[i] += half;
        grid.weight[i + 1] += half;
    }
    return grid;
}

Tristimulus integrate(const spectrum::Spectrum &spectrum, const SummationGrid &grid,
                      const spectrum::ColourMatchingFunctions &observer)
{
    Tristimulus sum;
    for (std::size_t i = 0; i < grid.nm.size(); ++i) {
        const double nm = grid.nm[i];
        const double power = spectrum.valueAt(nm) * grid.weight[i];
        sum.X += power * observer.x.valueAt(nm);
        sum.Y += power * observer.y.valueAt(nm);
        sum.Z += power * observer.z.valueAt(nm);
    }
    return sum;
}

Chromaticity chromaticity(const Tristimulus &xyz)
{
    const double total = xyz.X + xyz.Y + xyz.Z;
    // Written as a negation so that a NaN total is refused too.
    if (!(total > 0))
        throw std::domain_error("X + Y + Z is not positive, so there is no chromaticity");
    return {xyz.X / total, xyz.Y / total};
}

Uv uv1960(const Tristimulus &xyz)
{
    const double d = xyz.X + 15 * xyz.Y + 3 * xyz.Z;
    if (!(d > 0))
        throw std::domain_error("X + 15Y + 3Z is not positive, so there is no chromaticity");
    return {4 * xyz.X / d, 6 * xyz.Y / d};
}

Uv uv1960(const Chromaticity &xy)
{
    // This is X + 15Y + 3Z divided by X + Y + Z, with z replaced by 1 - x - y: x + 15y + 3(1 - x -
    // y) = -2x + 12y + 3.
    const double d = -2 * xy.x + 12 * xy.y + 3;
    return {4 * xy.x / d, 6 * xy.y / d};
}

Uv uvPrime(const Tristimulus &xyz)
{
    const Uv uv = uv1960(xyz);
    return {uv.u, 1.5 * uv.v};
}

} // namespace dunel::colour
