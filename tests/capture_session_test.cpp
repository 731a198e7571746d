#include "capture/capture_session.h"
#include "capture_wait.h"

#include <QImage>

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <chrono>
#include <thread>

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

} // namespace
