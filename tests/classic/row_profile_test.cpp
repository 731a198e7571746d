/*
 * Checks the two halves of the profile without a window: sampleRow reads 321 points through a
 * callback, and drawProfile paints such samples as a red trace on black, with plotY turning a
 * value into a row.
 */
#include "classic/row_profile.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace dunel::classic;

namespace {

TEST(RowProfile, SamplesTheLowByteOfRow120AcrossColumns0To320)
{
    std::vector<std::pair<float, float>> asked;
    const RowSamples samples = sampleRow([&](float x, float y) -> std::int32_t {
        asked.emplace_back(x, y);
        if (x >= 300)
            return -1; // outside the window
        // The upper bytes are filled to show that they are dropped: column 299 yields 43. The low
        // byte of -1 is 255, hence the value expected from column 300 on.
        return static_cast<std::int32_t>(0x00AB'CD00u) | static_cast<std::int32_t>(x) % 256;
    });
    ASSERT_EQ(asked.size(), 321u);
    for (int x = 0; x <= 320; ++x) {
        EXPECT_EQ(asked[static_cast<std::size_t>(x)], std::make_pair(float(x), 120.0f));
        EXPECT_EQ(samples[static_cast<std::size_t>(x)], x >= 300 ? 255 : x % 256) << x;
    }
    EXPECT_EQ(plotY(0), 280);
    EXPECT_EQ(plotY(255), 25);
}

TEST(RowProfile, DrawsABlackBoxAndJoinsTheSamples)
{
    QImage plot(plotWidth, plotHeight, QImage::Format_RGB32);
    plot.fill(Qt::white);
    RowSamples samples{};
    for (int x = 0; x <= 320; ++x)
        samples[static_cast<std::size_t>(x)] = x < 100 ? 0 : 200;
    drawProfile(plot, samples);
    const QRgb red = qRgb(255, 0, 0);
    int redPixels = 0;
    for (int y = 0; y < plotHeight; ++y)
        for (int x = 0; x < plotWidth; ++x) {
            const QRgb pixel = plot.pixel(x, y);
            EXPECT_TRUE(pixel == red || pixel == qRgb(0, 0, 0)) << x << ", " << y;
            redPixels += pixel == red;
        }
    // Flat at 280 up to column 99, one step up to 80 between 99 and 100,
    // flat at 80 from there to 320.
    EXPECT_EQ(plot.pixel(50, 280), red);
    EXPECT_EQ(plot.pixel(200, 80), red);
    EXPECT_EQ(plot.pixel(320, 80), red);
    EXPECT_EQ(plot.pixel(0, 280), red);
    EXPECT_EQ(plot.pixel(50, 279), qRgb(0, 0, 0));
    // Every one of the 321 columns has at least one red pixel, and the step from 280 to 80 must
    // also cross the 199 rows between them, 81 to 279.
    EXPECT_GE(redPixels, 321 + 199);
}

} // namespace
