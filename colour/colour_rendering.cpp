/*
 * Computes colour rendering by lighting the same fourteen samples with the source and with a
 * reference illuminant, then measuring how far each sample's colour moves. Both scenes are summed
 * on the source's grid, so differences in wavelength steps do not count as colour differences. The
 * source's sample chromaticities are adapted to the reference white before the comparison, and
 * each shift becomes a score. Failures surface as std::domain_error, which the caller has to
 * handle.
 */
#include "colour/colour_rendering.h"

#include "colour/cie_daylight.h"
#include "colour/correlated_colour_temperature.h"
#include "colour/tristimulus.h"
#include "spectrum/colord_data.h"
#include "spectrum/planck.h"

#include <cmath>
#include <stdexcept>

namespace dunel::colour {

namespace {

constexpr std::size_t sampleCount = 14;

// A sample (or the illuminant itself, reflectance 1) lit by an illuminant:
// tristimulus values with the illuminant's Y at 100.
struct Lit {
    Tristimulus xyz;
    Uv uv;
};

struct Scene {
    Lit white;
    std::array<Lit, sampleCount> samples;
};

// Sums illuminant times reflectance times observer over the grid for each sample. The samples
// share the white's factor k, so their Y is a percentage of the white's: a sample reflecting half
// the light at every wavelength gets Y = 50.
Scene light(const spectrum::Spectrum &illuminant, const SummationGrid &grid)
{
    const auto &observer = spectrum::cie1931Observer();
    const auto &tcs = spectrum::cieTestColourSamples();
    const Tristimulus white = integrate(illuminant, grid, observer);
    // Checked before the division below; the negated form refuses NaN too.
    if (!(white.Y > 0))
        throw std::domain_error("the source gives no luminance, so there is nothing to render colours with");
    const double k = 100 / white.Y;
    Scene scene;
    // uv1960 takes the unscaled white, since a common factor cancels out of a chromaticity.
    scene.white = {{white.X * k, 100, white.Z * k}, uv1960(white)};
    for (std::size_t i = 0; i < sampleCount; ++i) {
        const auto &reflectance = tcs[i].spectrum;
        Tristimulus sum;
        for (std::size_t p = 0; p < grid.nm.size(); ++p) {
            const double nm = grid.nm[p];
            const double power = illuminant.valueAt(nm) * reflectance.valueAt(nm) * grid.weight[p];
            sum.X += power * observer.x.valueAt(nm);
            sum.Y += power * observer.y.valueAt(nm);
            sum.Z += power * observer.z.valueAt(nm);
        }
        const Tristimulus xyz{sum.X * k, sum.Y * k, sum.Z * k};
        scene.samples[i] = {xyz, uv1960(xyz)};
    }
    return scene;
}

// CIE 13.3's c and d of a chromaticity.
double cOf(const Uv &uv) { return (4 - uv.u - 10 * uv.v) / uv.v; }
double dOf(const Uv &uv) { return (1.708 * uv.v + 0.404 - 1.481 * uv.u) / uv.v; }

struct Uvw {
    double u, v, w;
};

Uvw uvw1964(double y, const Uv &uv, const Uv &white)
{
    // Lightness from Y on the 0 to 100 scale that light() sets up: Y = 100 gives w ≈ 99.04. The
    // white itself gets u = v = 0.
    const double w = 25 * std::cbrt(y) - 17;
    return {13 * w * (uv.u - white.u), 13 * w * (uv.v - white.v), w};
}

} // namespace

spectrum::Spectrum referenceIlluminant(double cctK)
{
    if (!(cctK >= lowestCctK && cctK <= highestCctK))
        throw std::domain_error("a colour rendering index needs a temperature of 1000–25000 K");
    // Exactly 5000 K already takes the daylight branch, and every temperature that reaches it lies
    // within cieDaylight's 4000–25000 K.
    if (cctK < daylightReferenceFromK)
        return spectrum::blackbody(cctK, spectrum::uniformGrid(visibleFirstNm, visibleLastNm, 1));
    return cieDaylight(cctK);
}

ColourRendering colourRendering(const spectrum::Spectrum &source, double cctK)
{
    const SummationGrid grid = summationGrid(source);
    const Scene test = light(source, grid);
    const Scene reference = light(referenceIlluminant(cctK), grid);

    const Uv &k = test.white.uv;
    const Uv &r = reference.white.uv;
    // These ratios carry the source's white onto the reference's: for the source white itself,
    // cRatio * ci is just cOf(r), and likewise for d.
    const double cRatio = cOf(r) / cOf(k);
    const double dRatio = dOf(r) / dOf(k);

    ColourRendering result;
    // Measured between the unadapted whites; after adaptation they coincide and the distance would
    // vanish.
    result.chromaticityDistance = std::hypot(k.u - r.u, k.v - r.v);
    double sum = 0;
    for (std::size_t i = 0; i < sampleCount; ++i) {
        const Uv &ki = test.samples[i].uv;
        const double ci = cOf(ki);
        const double di = dOf(ki);
        const double denominator = 16.518 + 1.481 * cRatio * ci - dRatio * di;
        const Uv adapted{(10.872 + 0.404 * cRatio * ci - 4 * dRatio * di) / denominator, 5.520 / denominator};
        // After adaptation the source's white sits on the reference's.
        const Uvw underTest = uvw1964(test.samples[i].xyz.Y, adapted, r);
        const Uvw underReference = uvw1964(reference.samples[i].xyz.Y, reference.samples[i].uv, r);
        const double deltaE = std::sqrt(std::pow(underTest.u - underReference.u, 2)
                                        + std::pow(underTest.v - underReference.v, 2)
                                        + std::pow(underTest.w - underReference.w, 2));
        // A shift of 5 scores 77. Nothing clamps the result, so a shift above about 21.7 makes the
        // score negative.
        result.r[i] = 100 - 4.6 * deltaE;
        // Only the first eight samples enter the mean; the other six are reported in r alone.
        if (i < 8)
            sum += result.r[i];
    }
    result.ra = sum / 8;
    return result;
}

} // namespace dunel::colour
