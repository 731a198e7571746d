/*
 * Runs the main window on GStreamer's test pattern and compares what its cycles leave in the frame
 * window, the clipboard, the plot and the frame feed. The plot is checked by recomputing it from
 * row 120 of the picture shown. The feed is checked by collecting frames while the buttons drive
 * the window, then by switching the format and firing the timer by hand.
 */
#include "classic/frame_window.h"
#include "classic/gst_video_cap.h"
#include "classic/interval_timer.h"
#include "classic/main_window.h"
#include "formats/format_caps.h"

#include "fixtures/capture_wait.h"
#include "fixtures/program_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using dunel::classic::GstVideoCap;
using dunel::classic::MainWindow;
using dunel::capture::SourceChoice;
using dunel::classic::FrameWindow;

namespace {

using CycleOnTheTestPattern = ProgramFixture;

TEST_F(CycleOnTheTestPattern, FrameWindowShowsTheClipboardAndThePlotTracesItsRow)
{
    auto form1 = openWindow(std::make_unique<GstVideoCap>(SourceChoice::testPattern()), Shown::No);
    ASSERT_TRUE(runCycle(*form1, 5));

    const QImage shown = FrameWindow::existing()->picture();
    ASSERT_EQ(shown.size(), QSize(640, 480));
    EXPECT_EQ(shown, QGuiApplication::clipboard()->image());

    // Column x of the plot stands for column x of the frame, unscaled, and a level lies at row 280
    // - red: 255 at row 25, 0 at row 280. That takes 321 columns by 281 rows.
    const QImage plot = form1->grab(QRect(0, 0, 321, 281)).toImage();
    bool rowVaries = false;
    for (int x = 0; x <= 320; ++x) {
        const int redValue = qRed(shown.pixel(x, 120));
        // On a row of one colour a plain flat line would pass, so the red must change somewhere
        // along it.
        rowVaries |= redValue != qRed(shown.pixel(0, 120));
        EXPECT_EQ(plot.pixel(x, 280 - redValue), qRgb(255, 0, 0)) << "column " << x;
    }
    EXPECT_TRUE(rowVaries);
    EXPECT_TRUE(errors.lastMessage().isEmpty()) << errors.lastMessage().toStdString();
}

// Frames fed from the GStreamer component carry the stream's numbers and
// the words the files written from them name the source in.
TEST_F(CycleOnTheTestPattern, TheFeedNumbersAndNamesEveryFrame)
{
    auto form1 = openWindow(std::make_unique<GstVideoCap>(SourceChoice::testPattern()), Shown::No);
    form1->Text1->setText("20");
    std::vector<dunel::capture::GrabbedFrame> fed;
    // With no receiver object the lambda runs inside the emit, so the frame window must already
    // show the frame when the feed announces it.
    QObject::connect(&form1->frameFeed(), &dunel::capture::FrameFeed::grabbed,
                     [&](const dunel::capture::GrabbedFrame &frame) {
                         fed.push_back(frame);
                         EXPECT_EQ(frame.image, FrameWindow::existing()->picture()) << "frame " << fed.size();
                     });
    form1->Command3->click();
    ASSERT_TRUE(waitUntil([&] { return fed.size() >= 8; }, std::chrono::seconds(20)));
    form1->Command4->click();

    // The cast is unchecked; it holds because openWindow was given a GstVideoCap.
    auto *cap = static_cast<GstVideoCap *>(form1->VideoCap1);
    const auto format = cap->currentFormat();
    ASSERT_TRUE(format);
    for (std::size_t i = 0; i < fed.size(); ++i) {
        const auto &frame = fed[i];
        EXPECT_GT(frame.sequence, 0u);
        EXPECT_EQ(frame.origin.deviceName, QStringLiteral("Test pattern"));
        EXPECT_TRUE(frame.origin.devicePath.isEmpty());
        EXPECT_EQ(frame.origin.format, dunel::capture::describeFormat(*format));
        if (i > 0) {
            // A tick faster than the pattern's frames sees one again.
            EXPECT_GE(frame.sequence, fed[i - 1].sequence);
            EXPECT_GE(frame.time, fed[i - 1].time);
        }
    }
    // The loop accepts repeats, so by itself it would pass on a single frame seen eight times.
    EXPECT_GT(fed.back().sequence, fed.front().sequence) << "the pattern moved on";

    // Another format is named from its first frame on.
    const auto formats = cap->formats();
    // A different width lets the picture itself prove the change. other points into formats, so
    // that list has to live until the last check.
    const auto other = std::find_if(formats.begin(), formats.end(),
                                    [&](const dunel::capture::VideoFormat &f) { return f.width != format->width; });
    ASSERT_NE(other, formats.end());
    ASSERT_TRUE(cap->applyFormat(*other));
    // Called from the timer's own thread, this emits the signal before it returns, so fed.back()
    // below has to be the frame of this tick.
    QMetaObject::invokeMethod(form1->Timer1, "timeout");
    const auto now = cap->currentFormat();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->width, other->width);
    EXPECT_EQ(fed.back().origin.format, dunel::capture::describeFormat(*now));
    EXPECT_EQ(fed.back().image.width(), other->width);
    EXPECT_TRUE(errors.lastMessage().isEmpty()) << errors.lastMessage().toStdString();
}

} // namespace
