/*
 * Checks sampleProfile, which reads one value per column out of an image, against values known
 * beforehand. One test ties the default region to what sampleRow reads through the frame window. A
 * parameterised table then runs many regions over one small frame whose colours encode their
 * position, so a wrong row, column or channel shows in the number. The last tests cover another
 * pixel format, a null image and the channel names.
 */
#include "sampling/profile_sampling.h"

#include "classic/frame_window.h"
#include "classic/row_profile.h"

#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using dunel::profile::Channel;
using dunel::profile::ProfileRegion;
using dunel::profile::sampleProfile;
using Values = std::vector<std::optional<double>>;

namespace {

// A 6 × 4 frame whose pixel (x, y) is rgb(40x + y, 100 + y, 200 - 40x).
QImage knownFrame()
{
    // Red peaks at 40 * 5 + 3 = 203 and blue falls to 0 in column 5, so no channel leaves 0 to
    // 255; a wider frame would need a smaller factor.
    QImage frame(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, qRgb(40 * x + y, 100 + y, 200 - 40 * x));
    return frame;
}

TEST(ProfileSampling, DefaultRegionGivesWhatTheMainWindowPlotReads)
{
    // A camera-sized frame of noise, shown in the frame window as a tick
    // shows it: the plot's samples and the default profile agree column by
    // column wherever the frame reaches.
    QImage frame(640, 480, QImage::Format_RGB32);
    auto *random = QRandomGenerator::global();
    // Format_RGB32 wants an alpha byte of 0xff, so it is forced onto each random pixel.
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, random->generate() | 0xff000000u);
    auto &form2 = dunel::classic::FrameWindow::instance();
    form2.setPicture(frame);
    const auto plotted = dunel::classic::sampleRow([&](float x, float y) { return form2.colourAt(x, y); });

    const Values values = sampleProfile(frame, ProfileRegion{});
    ASSERT_EQ(values.size(), plotted.size());
    for (std::size_t x = 0; x < values.size(); ++x) {
        ASSERT_TRUE(values[x]) << x;
        EXPECT_EQ(*values[x], plotted[x]) << x;
    }
    delete dunel::classic::FrameWindow::existing();
}

// expected holds one entry per column from firstColumn to lastColumn, empty where the region finds
// no pixel.
struct Case {
    const char *what;
    ProfileRegion region;
    Values expected;
};

constexpr auto none = std::nullopt;

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.what;
}

class ProfileSamplingCases : public testing::TestWithParam<Case> {};

TEST_P(ProfileSamplingCases, ReadsTheKnownPixels)
{
    SCOPED_TRACE(GetParam().what);
    const Values values = sampleProfile(knownFrame(), GetParam().region);
    ASSERT_EQ(values.size(), GetParam().expected.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Presence is compared first, so an empty entry is not dereferenced; the tolerance below
        // absorbs rounding in the luma and the averages.
        ASSERT_EQ(values[i].has_value(), GetParam().expected[i].has_value()) << i;
        if (values[i]) {
            EXPECT_NEAR(*values[i], *GetParam().expected[i], 1e-9) << i;
        }
    }
}

ProfileRegion region(int row, int band, int first, int last, Channel channel, double tilt = 0)
{
    // ProfileRegion takes tilt before channel; here tilt comes last so that it can have a default.
    return {row, band, first, last, tilt, channel};
}

// Tilt counts from the region's first column, not from column 0: the climbing case starts at row 3
// in column 2 and gives 103, 102, 101. A line between rows blends them, so row 0.5 gives 100.5. A
// band averages only the rows inside the frame: rows 2 and 3 give 2.5, and the tallest band gives
// (200 + 201 + 202 + 203) / 4 = 201.5. A reversed range or a band of 0 gives no entries at all,
// unlike a region off the frame, which gives empty ones.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileSamplingCases,
    testing::Values(
        Case{"red of one row", region(2, 1, 0, 5, Channel::Red), {2, 42, 82, 122, 162, 202}},
        Case{"green", region(1, 1, 4, 5, Channel::Green), {101, 101}},
        Case{"blue", region(0, 1, 0, 2, Channel::Blue), {200, 160, 120}},
        Case{"luma weighs 0.299 0.587 0.114", region(0, 1, 1, 1, Channel::Luma),
             {0.299 * 40 + 0.587 * 100 + 0.114 * 160}},
        Case{"max of the three", region(3, 1, 0, 5, Channel::Max), {200, 160, 120, 123, 163, 203}},
        Case{"band of three rows averaged", region(0, 3, 1, 1, Channel::Red), {41}},
        Case{"band running off the bottom keeps the rows inside", region(2, 5, 0, 0, Channel::Red), {2.5}},
        Case{"band wholly below the frame is empty", region(4, 2, 0, 1, Channel::Red), {none, none}},
        Case{"columns beyond the frame are empty", region(0, 1, 4, 8, Channel::Red), {160, 200, none, none, none}},
        Case{"negative columns are empty", region(0, 1, -2, 0, Channel::Red), {none, none, 0}},
        Case{"row above the frame is empty", region(-1, 1, 0, 0, Channel::Red), {none}},
        Case{"a tilt of half a row per column reads between rows", region(0, 1, 0, 3, Channel::Green, 0.5),
             {100, 100.5, 101, 101.5}},
        Case{"a tilt that leaves the frame ends in empties", region(1, 1, 0, 3, Channel::Red, 1.0),
             {1, 42, 83, none}},
        Case{"a climbing tilt", region(3, 1, 2, 4, Channel::Green, -1.0), {103, 102, 101}},
        Case{"a band taller than any frame", region(0, std::numeric_limits<int>::max(), 5, 5, Channel::Red),
             {201.5}},
        Case{"an endless tilt reads only its first column", region(0, 1, 0, 1, Channel::Red,
                                                                   std::numeric_limits<double>::infinity()),
             {0, none}},
        Case{"an empty range", region(0, 1, 3, 2, Channel::Red), {}},
        Case{"a band of none", region(0, 0, 0, 2, Channel::Red), {}}));

// The result's length comes from the region, not the image: a null image still yields six entries,
// all empty.
TEST(ProfileSampling, OtherImageFormatsReadTheSame)
{
    const QImage frame = knownFrame();
    const ProfileRegion whole = region(1, 2, 0, 5, Channel::Luma);
    EXPECT_EQ(sampleProfile(frame.convertToFormat(QImage::Format_RGB888), whole), sampleProfile(frame, whole));
    EXPECT_EQ(sampleProfile(QImage(), whole), Values(6));
}

TEST(ProfileSampling, ChannelNamesGoBothWays)
{
    for (const Channel c : {Channel::Red, Channel::Green, Channel::Blue, Channel::Luma, Channel::Max})
        EXPECT_EQ(dunel::profile::channelFromName(dunel::profile::channelName(c)), c);
    // Names are matched with their case, so a capital letter makes this one unknown.
    EXPECT_EQ(dunel::profile::channelFromName(QStringLiteral("Red")), std::nullopt);
}

} // namespace
