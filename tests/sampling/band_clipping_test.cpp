// Which columns of a region hold a clipped pixel, read over the whole band.

#include "sampling/band_clipping.h"

#include <gtest/gtest.h>

namespace {

TEST(BandClipping, EveryPixelTheBandReadsCounts)
{
    // 255 in red at (3, 11), in green at (6, 12), in all three at (8, 20).
    QImage frame(10, 30, QImage::Format_RGB32);
    frame.fill(qRgb(200, 200, 200));
    frame.setPixel(3, 11, qRgb(255, 0, 0));
    frame.setPixel(6, 12, qRgb(0, 255, 0));
    frame.setPixel(8, 20, qRgb(255, 255, 255));
    using dunel::profile::Channel;
    struct Case {
        const char *name;
        int row;
        int band;
        double tilt;
        Channel channel;
        bool any;
        std::vector<int> clipped;
    } const cases[] = {
        {"row 11, red", 11, 1, 0, Channel::Red, false, {3}},
        {"row 11, green", 11, 1, 0, Channel::Green, false, {}},
        {"band 11-12, green", 11, 2, 0, Channel::Green, false, {6}},
        {"band 11-12, any channel", 11, 2, 0, Channel::Red, true, {3, 6}},
        {"luma looks at all three", 11, 2, 0, Channel::Luma, false, {3, 6}},
        {"a tilted line reads both rows it runs between", 10, 1, 1.2, Channel::Max, false, {8}},
        {"rows beyond the frame", 29, 5, 0, Channel::Red, true, {}},
    };
    for (const Case &c : cases) {
        dunel::profile::ProfileRegion region;
        region.row = c.row;
        region.band = c.band;
        region.firstColumn = 0;
        region.lastColumn = 9;
        region.tilt = c.tilt;
        region.channel = c.channel;
        EXPECT_EQ(dunel::profile::clippedInBand(frame, region, c.any), c.clipped) << c.name;
        // The same from the rows the region reads alone, numbered as in the
        // frame, with the rest of the frame not there.
        const dunel::profile::RowSpan rows = dunel::profile::rowsRead(region, frame.height());
        const QImage band = frame.copy(0, rows.first, frame.width(), rows.end - rows.first);
        EXPECT_EQ(dunel::profile::clippedInBand(band, rows.first, frame.height(), region, c.any), c.clipped)
            << c.name << ": from rows " << rows.first << " to " << rows.end;
    }
}

} // namespace
