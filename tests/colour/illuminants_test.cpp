#include "colour/colour_metrics.h"
#include "spectrum/colord_data.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dunel;
using namespace dunel::colour;

namespace {

// x, y straight from the tables: the illuminant's own points within
// 380–780 nm times the colour-matching functions at those points, summed
// with equal weights as CIE 15's tables are.
Chromaticity tableChromaticity(const spectrum::Spectrum &illuminant, const spectrum::ColourMatchingFunctions &cmf)
{
    double X = 0, Y = 0, Z = 0;
    for (std::size_t i = 0; i < illuminant.size(); ++i) {
        const double nm = illuminant.wavelengths()[i];
        if (nm < 380 || nm > 780)
            continue;
        X += illuminant.values()[i] * cmf.x.valueAt(nm);
        Y += illuminant.values()[i] * cmf.y.valueAt(nm);
        Z += illuminant.values()[i] * cmf.z.valueAt(nm);
    }
    return {X / (X + Y + Z), Y / (X + Y + Z)};
}

} // namespace

// Correlated colour temperatures and general colour rendering indices as
// CIE publishes them: A is the Planckian radiator at 2856 K and D65 CIE
// daylight at 6504 K, each its own reference illuminant, so Ra = 100 by CIE
// 13.3's construction; F2, F7 and F11 with their Ra of 64, 90 and 83 from
// the table of the CIE fluorescent illuminants in CIE 15:2004 (CCT 4230,
// 6500 and 4000 K), computed there by CIE 13.3's method.
TEST(StandardIlluminants, ChromaticityTemperatureAndRenderingAsCiePublishes)
{
    struct Case {
        const char *name;
        double cctK;
        double ra;
    } cases[] = {
        {"A", 2856, 100}, {"D65", 6504, 100}, {"F2", 4230, 64}, {"F7", 6500, 90}, {"F11", 4000, 83},
    };
    for (const auto &c : cases) {
        const auto illuminant = spectrum::colordIlluminant(c.name);
        const ColourMetrics m = colourMetrics(illuminant);
        ASSERT_TRUE(m.xy && m.cct && m.rendering) << c.name;
        const Chromaticity expected = tableChromaticity(illuminant, spectrum::cie1931Observer());
        EXPECT_NEAR(m.xy->x, expected.x, 0.0005) << c.name;
        EXPECT_NEAR(m.xy->y, expected.y, 0.0005) << c.name;
        ASSERT_TRUE(m.xy10) << c.name;
        const Chromaticity expected10 = tableChromaticity(illuminant, spectrum::cie1964Observer());
        EXPECT_NEAR(m.xy10->x, expected10.x, 0.0005) << c.name;
        EXPECT_NEAR(m.xy10->y, expected10.y, 0.0005) << c.name;
        EXPECT_NEAR(m.cct->kelvin, c.cctK, c.cctK * 0.003) << c.name;
        EXPECT_NEAR(m.rendering->ra, c.ra, 1.0) << c.name;
        EXPECT_FALSE(m.extrapolated) << c.name;
        std::printf("%-4s x %.5f y %.5f  x10 %.5f y10 %.5f  CCT %.1f K Duv %+.5f  Ra %.2f  R9 %.1f\n", c.name, m.xy->x, m.xy->y,
                    m.xy10->x, m.xy10->y, m.cct->kelvin, m.cct->duv, m.rendering->ra, m.rendering->r[8]);
    }
}

// The reference illuminant is the source's own for A and D65, so every
// special index is 100 too, not only their mean.
TEST(StandardIlluminants, TheReferenceRendersItselfPerfectly)
{
    for (const char *name : {"A", "D65"}) {
        const auto m = colourMetrics(spectrum::colordIlluminant(name));
        ASSERT_TRUE(m.rendering) << name;
        for (std::size_t i = 0; i < 14; ++i)
            EXPECT_NEAR(m.rendering->r[i], 100, 0.5) << name << " R" << i + 1;
    }
}
