#include "colour/colour_metrics.h"
#include "spectrum/colord_data.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dunel;
using namespace dunel::colour;

namespace {

spectrum::Spectrum gaussians(const std::vector<double> &grid, const std::vector<std::array<double, 3>> &peaks)
{
    std::vector<double> values;
    for (const double nm : grid) {
        double v = 0;
        for (const auto &[centre, sigma, height] : peaks)
            v += height * std::exp(-0.5 * std::pow((nm - centre) / sigma, 2));
        values.push_back(v);
    }
    return spectrum::Spectrum(grid, std::move(values));
}

} // namespace

// A Gaussian's FWHM is 2·√(2 ln 2)·σ; its peak and centroid are its centre,
// also on an uneven axis whose points miss the centre.
TEST(SpectralShape, PeakCentroidAndWidthOfTheStrongestPeak)
{
    std::vector<double> uneven;
    for (int column = 0; column < 1000; ++column)
        uneven.push_back(350 + 0.47 * column + 1.3e-5 * column * column);
    const auto coarse = spectrum::uniformGrid(400, 700, 1);
    for (const auto &grid : {uneven, coarse}) {
        const auto s = gaussians(grid, {{532.3, 4.0, 1.0}, {610, 3.0, 0.8}});
        const auto peak = strongestPeak(s);
        ASSERT_TRUE(peak && peak->fwhmNm);
        EXPECT_NEAR(peak->peakNm, 532.3, 0.02) << grid.size();
        EXPECT_NEAR(peak->centroidNm, 532.3, 0.02) << grid.size(); // the 610 nm peak does not pull it
        EXPECT_NEAR(*peak->fwhmNm, 2 * std::sqrt(2 * std::log(2.0)) * 4.0, 0.05) << grid.size();
    }
    // A peak cut off by the end of the range has no width.
    const auto cut = strongestPeak(gaussians(spectrum::uniformGrid(400, 700, 1), {{402, 5, 1}}));
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->fwhmNm);
    EXPECT_FALSE(strongestPeak(spectrum::Spectrum({400, 500}, {0, -1})));
}

// A narrow line lies on the spectral locus at its own wavelength; a mixture of
// blue and red has a complementary wavelength in the green.
TEST(DominantWavelength, NarrowLinesAndPurples)
{
    const auto grid = spectrum::uniformGrid(380, 780, 0.5);
    for (const double nm : {450.0, 520.0, 580.0, 620.0}) {
        const auto m = colourMetrics(gaussians(grid, {{nm, 1.0, 1.0}}));
        ASSERT_TRUE(m.dominant) << nm;
        EXPECT_FALSE(m.dominant->complementary);
        EXPECT_NEAR(m.dominant->nm, nm, 0.5) << nm;
        EXPECT_NEAR(m.dominant->purity, 1.0, 0.01) << nm;
    }
    const auto magenta = colourMetrics(gaussians(grid, {{450, 10, 1.0}, {630, 10, 1.0}}));
    ASSERT_TRUE(magenta.dominant);
    EXPECT_TRUE(magenta.dominant->complementary);
    EXPECT_GT(magenta.dominant->nm, 490);
    EXPECT_LT(magenta.dominant->nm, 570);
    EXPECT_GT(magenta.dominant->purity, 0);
    EXPECT_LT(magenta.dominant->purity, 1);
    // Equal energy is the white point (to the tables' truncation at 380 and
    // 780 nm).
    const auto white = colourMetrics(spectrum::Spectrum({380, 780}, {1, 1}));
    ASSERT_TRUE(white.dominant);
    EXPECT_LT(white.dominant->purity, 0.002);
    EXPECT_FALSE(dominantWavelength(equalEnergyWhite));
}

// 400–700 nm measured: the rest of 380–780 is the nearest value, flagged,
// and CCT and CRI are given. Less than that: neither, with the reason.
TEST(Coverage, TheEndsAreFilledButCctNeeds400To700)
{
    const auto d65 = spectrum::colordIlluminant("D65");
    const auto full = colourMetrics(d65);
    const auto middle = spectrum::resample(d65, spectrum::uniformGrid(400, 700, 5)).spectrum;
    const auto filled = colourMetrics(middle);
    EXPECT_TRUE(filled.extrapolated);
    ASSERT_TRUE(filled.cct && filled.rendering && full.cct);
    // The ends carry little weight: the colour barely moves.
    EXPECT_NEAR(filled.cct->kelvin, full.cct->kelvin, 60);
    EXPECT_NEAR(filled.rendering->ra, full.rendering->ra, 2);
    EXPECT_NE(filled.notes.front().find("nearest measured"), std::string::npos);

    const auto narrow = colourMetrics(spectrum::resample(d65, spectrum::uniformGrid(410, 700, 5)).spectrum);
    EXPECT_TRUE(narrow.xy);
    EXPECT_FALSE(narrow.cct);
    EXPECT_FALSE(narrow.rendering);
    bool said = false;
    for (const auto &note : narrow.notes)
        said = said || note.find("not all of 400–700 nm") != std::string::npos;
    EXPECT_TRUE(said);

    const auto infrared = colourMetrics(spectrum::Spectrum({800, 900}, {1, 1}));
    EXPECT_FALSE(infrared.xy);
    EXPECT_FALSE(infrared.notes.empty());
}

// A source far off the locus still gets an index, with CIE 13.3's warning.
TEST(ColourRendering, FarFromTheReferenceIsSaid)
{
    const auto grid = spectrum::uniformGrid(380, 780, 1);
    const auto greenish = colourMetrics(gaussians(grid, {{450, 12, 0.5}, {540, 30, 1.0}, {610, 15, 0.6}}));
    ASSERT_TRUE(greenish.cct && greenish.rendering);
    EXPECT_GT(greenish.cct->duv, 0.0054);
    bool said = false;
    for (const auto &note : greenish.notes)
        said = said || note.find("0.0054") != std::string::npos;
    EXPECT_TRUE(said);
}
