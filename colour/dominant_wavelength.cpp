#include "colour/dominant_wavelength.h"

#include "spectrum/colord_data.h"

#include <cmath>

namespace dunel::colour {

namespace {

struct Hit {
    double t;    // along the ray, in units of its direction
    double at;   // 0 … 1 along the segment
};

// Where the ray white + t·direction (t > 0) meets the segment a–b.
std::optional<Hit> meet(const Chromaticity &white, double dx, double dy, const Chromaticity &a,
                        const Chromaticity &b)
{
    const double ex = b.x - a.x, ey = b.y - a.y;
    const double denominator = dx * ey - dy * ex;
    if (std::abs(denominator) < 1e-15)
        return std::nullopt;
    const double wx = a.x - white.x, wy = a.y - white.y;
    const double t = (wx * ey - wy * ex) / denominator;
    const double s = (wx * dy - wy * dx) / denominator;
    if (t <= 0 || s < 0 || s > 1)
        return std::nullopt;
    return Hit{t, s};
}

struct Crossing {
    double t;
    double nm;
    bool purple;
};

// The first crossing of the ray with the locus or the purple line.
std::optional<Crossing> cross(const Chromaticity &white, double dx, double dy)
{
    const auto &locus = spectralLocus();
    std::optional<Crossing> best;
    for (std::size_t i = 0; i + 1 < locus.size(); ++i) {
        if (const auto hit = meet(white, dx, dy, locus[i].xy, locus[i + 1].xy); hit && (!best || hit->t < best->t))
            best = Crossing{hit->t, locus[i].nm + hit->at * (locus[i + 1].nm - locus[i].nm), false};
    }
    if (const auto hit = meet(white, dx, dy, locus.back().xy, locus.front().xy); hit && (!best || hit->t < best->t))
        best = Crossing{hit->t, 0, true};
    return best;
}

} // namespace

const std::vector<LocusPoint> &spectralLocus()
{
    static const std::vector<LocusPoint> locus = [] {
        const auto &observer = spectrum::cie1931Observer();
        std::vector<LocusPoint> points;
        for (double nm = visibleFirstNm; nm <= visibleLastNm; nm += 1) {
            const Tristimulus xyz{observer.x.valueAt(nm), observer.y.valueAt(nm), observer.z.valueAt(nm)};
            points.push_back({nm, chromaticity(xyz)});
        }
        return points;
    }();
    return locus;
}

std::optional<DominantWavelength> dominantWavelength(const Chromaticity &xy, const Chromaticity &white)
{
    const double dx = xy.x - white.x, dy = xy.y - white.y;
    if (std::hypot(dx, dy) < 1e-9)
        return std::nullopt;
    const auto ahead = cross(white, dx, dy);
    if (ahead && !ahead->purple)
        return DominantWavelength{ahead->nm, false, 1 / ahead->t};
    // Towards the purple line: the wavelength lies the other way, the purity
    // is measured against the purple line.
    const auto behind = cross(white, -dx, -dy);
    if (!behind || behind->purple || !ahead)
        return std::nullopt;
    return DominantWavelength{behind->nm, true, 1 / ahead->t};
}

} // namespace dunel::colour
