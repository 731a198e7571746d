#include "capture/capture_session.h"
#include "formats/video_format.h"
#include "fixtures/capture_wait.h"

#include <QImage>

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using dunel::capture::CaptureSession;
using dunel::capture::SourceChoice;

// videotestsrc's own pattern numbers.
constexpr std::int64_t patternBlack = 2;
constexpr std::int64_t patternWhite = 3;

TEST(CaptureSession, AfterAControlIsWrittenTheNextFreshFrameShowsIt)
{
    // Frames made before a write are still waiting in the stream; a grab
    // right after the write would measure the old picture.
    CaptureSession session(SourceChoice::testPattern(false));
    ASSERT_FALSE(session.grabFrame().image.isNull());
    const auto controls = session.openControls();
    for (int round = 0; round < 6; ++round) {
        const bool white = round % 2 == 0;
        controls->setValue(V4L2_CID_TEST_PATTERN, white ? patternWhite : patternBlack);
        ASSERT_TRUE(session.waitForFrameCapturedFromNow());
        const QImage frame = session.grabFrame().image;
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(qRed(frame.pixel(100, 120)), white ? 255 : 0) << "round " << round;
    }
}

TEST(CaptureSession, PatternChangesWhileStreamingLeaveTheSourceWhole)
{
    // The pattern element redraws its state when the pattern changes; a
    // change that lands while it draws a frame must not tear it.
    CaptureSession session(SourceChoice::testPattern(false));
    ASSERT_FALSE(session.grabFrame().image.isNull());
    const auto controls = session.openControls();
    for (int i = 0; i < 300; ++i) {
        controls->setValue(V4L2_CID_TEST_PATTERN, i % 2 == 0 ? patternWhite : patternBlack);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(controls->value(V4L2_CID_TEST_PATTERN), patternBlack);
    ASSERT_TRUE(session.waitForFrameCapturedFromNow());
    EXPECT_TRUE(session.isStreaming());
    EXPECT_EQ(qRed(session.grabFrame().image.pixel(100, 120)), 0);
}

// Frame notices are sent only while someone listens, so they must start
// whenever a listener comes, also after the stream is open, and again after
// the last one went.
TEST(CaptureSession, FrameNoticesReachListenersThatComeAfterTheStreamOpened)
{
    CaptureSession session(SourceChoice::testPattern(false));
    ASSERT_FALSE(session.grabFrame().image.isNull());
    for (int round = 0; round < 2; ++round) {
        int notices = 0;
        const auto connection = QObject::connect(&session, &CaptureSession::frameReady, [&] { ++notices; });
        EXPECT_TRUE(waitUntil([&] { return notices >= 3; }, std::chrono::seconds(5))) << "round " << round;
        QObject::disconnect(connection);
    }
}

// The pixels of the 16 × 16 blocks that are one colour in the picture. A
// JPEG's 4:2:0 chroma is coded in such blocks, each apart from the others:
// within one that holds a single colour nothing rings or blurs, and only the
// rounding of the colour itself is left.
std::vector<bool> flatBlocks(const QImage &picture)
{
    constexpr int block = 16;
    const int width = picture.width(), height = picture.height();
    std::vector<bool> flat(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int top = 0; top < height; top += block)
        for (int left = 0; left < width; left += block) {
            const int bottom = std::min(top + block, height), right = std::min(left + block, width);
            bool one = true;
            for (int y = top; y < bottom && one; ++y)
                for (int x = left; x < right && one; ++x)
                    one = picture.pixel(x, y) == picture.pixel(left, top);
            for (int y = top; y < bottom && one; ++y)
                for (int x = left; x < right; ++x)
                    flat[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = true;
        }
    return flat;
}

struct DeliveredCase {
    int width, height;
};

class TestPatternAsJpeg : public testing::TestWithParam<DeliveredCase> {};

// A camera's JPEG is full-range BT.601 (JFIF), whatever its size: the
// pattern encoded must decode to the picture the raw pattern gives, within
// what compression changes of a flat colour (black 0, not 16; white 255, not
// 235; at HD not a BT.709 matrix read as BT.601).
TEST_P(TestPatternAsJpeg, DecodesToTheRawPatternsColours)
{
    const DeliveredCase &c = GetParam();
    CaptureSession session(SourceChoice::testPattern(false));
    const auto grabIn = [&](const QString &media, const QString &pixel) {
        const dunel::capture::VideoFormat format{media, pixel, c.width, c.height, 30, 1};
        EXPECT_TRUE(session.applyFormat(format)) << (pixel.isEmpty() ? media : pixel).toStdString();
        EXPECT_TRUE(session.waitForFrameCapturedFromNow());
        return session.grabFrame().image.copy();
    };
    const QImage raw = grabIn(QStringLiteral("video/x-raw"), QStringLiteral("BGRx"));
    const QImage delivered = grabIn(QStringLiteral("image/jpeg"), QString());
    ASSERT_EQ(raw.size(), QSize(c.width, c.height));
    ASSERT_EQ(delivered.size(), raw.size());

    const std::vector<bool> flat = flatBlocks(raw);
    const auto compared = std::count(flat.begin(), flat.end(), true);
    ASSERT_GT(compared, static_cast<long>(flat.size() / 4)) << "the pattern has flat colours to compare";
    int worst = 0;
    QPoint where;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            if (!flat[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) + static_cast<std::size_t>(x)])
                continue;
            const QRgb a = raw.pixel(x, y), b = delivered.pixel(x, y);
            const int off = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b))});
            if (off > worst) {
                worst = off;
                where = {x, y};
            }
        }
    // JPEG's rounding: a level in each of Y, Cb and Cr (a level in Cb is 1.8
    // in blue) and the block's quantised mean. Read as limited range, black
    // was 16 levels off and white 20.
    const QRgb a = raw.pixel(where), b = delivered.pixel(where);
    EXPECT_LE(worst, 6) << "at " << where.x() << "," << where.y() << ": raw (" << qRed(a) << "," << qGreen(a) << ","
                        << qBlue(a) << "), delivered (" << qRed(b) << "," << qGreen(b) << "," << qBlue(b) << ")";
}

INSTANTIATE_TEST_SUITE_P(Sizes, TestPatternAsJpeg,
                         testing::Values(DeliveredCase{640, 480}, DeliveredCase{1280, 720},
                                         DeliveredCase{1920, 1080}));

} // namespace
