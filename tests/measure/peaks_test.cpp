#include "measure/peaks.h"
#include "measure/waterfall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace dunel::measure;

namespace {

struct Line {
    double centre;
    double height;
    double sigma;
};

Profile spectrum(int columns, const std::vector<Line> &lines, double baseline, double noise, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> jitter(0, noise);
    Profile profile(static_cast<std::size_t>(columns));
    for (int x = 0; x < columns; ++x) {
        double v = baseline + 0.01 * x + jitter(random); // a slowly rising background
        for (const Line &l : lines)
            v += l.height * std::exp(-0.5 * std::pow((x - l.centre) / l.sigma, 2));
        profile[static_cast<std::size_t>(x)] = v;
    }
    return profile;
}

TEST(Peaks, FindsGaussianLinesOnANoisyBaselineToATenthOfAColumn)
{
    const std::vector<Line> lines = {
        {120.37, 180, 2.5}, {402.81, 60, 3.0}, {455.5, 120, 4.0}, {1010.12, 60, 2.0}, {1533.66, 200, 6.0},
    };
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const Profile profile = spectrum(1920, lines, 20, 1.5, seed);
        const auto peaks = findPeaks(profile, {15, 5});
        ASSERT_EQ(peaks.size(), lines.size()) << "seed " << seed;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NEAR(peaks[i].position, lines[i].centre, 0.1) << "seed " << seed << " line " << i;
            EXPECT_LE(std::abs(peaks[i].column - lines[i].centre), 1.5) << "seed " << seed << " line " << i;
            EXPECT_NEAR(peaks[i].prominence, lines[i].height, 8) << "seed " << seed << " line " << i;
        }
    }
}

// Two lines close enough that the valley between them stays above a
// fifth of their height: each centre comes from its own flanks, not from a
// fit across both tops (which put it 1 to 2.4 columns off, towards the
// other). What is left is the overlap's own pull on each top.
TEST(Peaks, ANeighbourBeyondTheValleyDoesNotPullTheCentre)
{
    struct Pair {
        double separation; // columns
        double sigma;
        double second; // height of the second line, the first's is 140
    };
    for (const Pair &pair : {Pair{5.0, 1.6, 100}, Pair{5.5, 1.7, 140}, Pair{6.0, 1.8, 60}, Pair{7.0, 2.2, 120}}) {
        const std::vector<Line> lines = {{861.4, 140, pair.sigma}, {861.4 + pair.separation, pair.second, pair.sigma}};
        for (unsigned seed = 1; seed <= 5; ++seed) {
            const Profile profile = spectrum(1920, lines, 5, 0.5, seed);
            const auto peaks = findPeaks(profile, {15, 5});
            ASSERT_EQ(peaks.size(), 2U) << "separation " << pair.separation;
            for (std::size_t i = 0; i < 2; ++i)
                EXPECT_NEAR(peaks[i].position, lines[i].centre, 0.4)
                    << "separation " << pair.separation << " seed " << seed << " line " << i;
        }
    }
}

TEST(Peaks, ProminenceAndDistanceChooseWhichPeaksCount)
{
    // Two close tops of one hill and a small bump on its shoulder.
    const Profile profile = {0, 10, 50, 100, 90, 95, 60, 40, 50, 30, 0};
    struct Case {
        PeakSettings settings;
        std::vector<int> columns;
    } const cases[] = {
        {{1, 1}, {3, 5, 8}},
        {{6, 1}, {3, 8}},   // the top at 5 rises only 5 above its valley
        {{1, 3}, {3, 8}},   // 5 is too close to the higher 3
        {{50, 1}, {3}},     // only the hill itself
        {{101, 1}, {}},
    };
    for (const Case &c : cases) {
        std::vector<int> found;
        for (const Peak &p : findPeaks(profile, c.settings))
            found.push_back(p.column);
        EXPECT_EQ(found, c.columns) << "prominence " << c.settings.minProminence << " distance "
                                     << c.settings.minDistance;
    }
}

TEST(Peaks, EdgesGapsAndFlatTops)
{
    const double n = noValue;
    // A rising edge is no peak, a gap hides what is beyond, a flat top peaks
    // at its middle.
    const Profile profile = {90, 10, 0, 40, 40, 40, 0, n, 80, 5, 70, 80};
    std::vector<int> found;
    for (const Peak &p : findPeaks(profile, {1, 1}))
        found.push_back(p.column);
    EXPECT_EQ(found, (std::vector<int>{4}));
    EXPECT_TRUE(findPeaks({}, {1, 1}).empty());
}

TEST(Waterfall, KeepsTheNewestRowsColouredByLevel)
{
    Waterfall waterfall(3);
    waterfall.setLevels(0, 100);
    for (double v : {0.0, 25.0, 50.0, 100.0})
        waterfall.add({v, noValue});
    ASSERT_EQ(waterfall.rows(), 3);
    const QImage image = waterfall.image();
    ASSERT_EQ(image.size(), QSize(2, 3));
    const ColourMap map;
    EXPECT_EQ(image.pixel(0, 0), map.colour(100, 0, 100)) << "newest on top";
    EXPECT_EQ(image.pixel(0, 2), map.colour(25, 0, 100)) << "oldest kept at the bottom";
    EXPECT_EQ(image.pixel(1, 1), map.colour(noValue, 0, 100));
    EXPECT_NE(map.colour(0, 0, 100), map.colour(100, 0, 100));

    waterfall.setLevels(0, 200);
    EXPECT_EQ(waterfall.image().pixel(0, 0), map.colour(50, 0, 100)) << "recoloured for the new levels";
    waterfall.add({1, 2, 3});
    EXPECT_EQ(waterfall.rows(), 1) << "a new width starts afresh";
}

} // namespace
