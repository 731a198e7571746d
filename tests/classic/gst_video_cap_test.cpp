/*
 * Exercises a capture widget through ScriptedVideoCap, whose choose and adjust callbacks answer
 * for the user and which records the dialogs run and the formats offered. Frames and signals
 * arrive over time, so the tests run events with waitUntil() or runEventsFor() before they compare
 * frame counters, signal spies or grabbed images. Errors come back in two ways: a failed grab or a
 * bad driver index throws CaptureError, while trouble with the stream arrives through the failed
 * signal. The clipboard is shared by the whole process, so a marker text goes in first where a
 * test expects it to stay as it was.
 */
#include "classic/gst_video_cap.h"

#include "fixtures/capture_wait.h"
#include "fixtures/scripted_video_cap.h"
#include "fixtures/video_formats.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <linux/videodev2.h>
#include <unistd.h>

#include <functional>
#include <iostream>

namespace {

using dunel::capture::CaptureError;
using dunel::capture::ControlDevice;
using dunel::classic::GstVideoCap;
using dunel::capture::SourceChoice;
using dunel::capture::VideoFormat;
using dunel::capture::VideoFormats;

// Gives a null image when the clipboard is empty or holds something else, so a size comparison in
// the caller fails cleanly.
QImage clipboardImage()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    return mime && mime->hasImage() ? qvariant_cast<QImage>(mime->imageData()) : QImage();
}

// Something to recognise the clipboard by when nothing should replace it.
void markClipboard()
{
    QGuiApplication::clipboard()->setText(QStringLiteral("left alone"));
}

// Relies on markClipboard() having run earlier in the same test. An image offered beside the text
// counts as a change too.
bool clipboardUntouched()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    return mime && !mime->hasImage() && mime->text() == QLatin1String("left alone");
}

// The caller keeps row and columns inside the image, as QImage::pixel() has no valid result beyond
// it.
std::vector<int> redOfRow(const QImage &image, int row, int columns)
{
    std::vector<int> red;
    for (int x = 0; x < columns; ++x)
        red.push_back(qRed(image.pixel(x, row)));
    return red;
}

TEST(GstVideoCapPattern, GrabPutsTheFrameOnTheClipboardWithThePasswordHint)
{
    ScriptedVideoCap cap(SourceChoice::testPattern(false));
    markClipboard();
    // Nothing waits for a frame beforehand, so the grab itself has to come up with the first one
    // on a fresh object.
    cap.grabToClipboard();

    const QImage frame = clipboardImage();
    ASSERT_EQ(frame.size(), QSize(640, 480));
    // SMPTE bars, 640/7 pixels each: white and yellow carry full red, cyan
    // and green none. That is the profile of columns 0..320 of row 120.
    std::vector<int> expected(321, 0);
    // Two bars of 640 / 7 pixels end at 182 in whole pixels, so columns 0 to 181 are 255 and
    // columns 182 to 320 keep the 0 they were filled with.
    for (int x = 0; x < 182; ++x)
        expected[static_cast<std::size_t>(x)] = 255;
    EXPECT_EQ(redOfRow(frame, 120, 321), expected);

    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
    // Clipboard managers that honour this hint keep the content out of their history. The value
    // has to be exactly "secret" for them to recognise it.
    EXPECT_EQ(mime->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
}

TEST(GstVideoCapPattern, MovingPatternGivesDifferentGrabs)
{
    ScriptedVideoCap cap(SourceChoice::testPattern(true));
    const QImage first = cap.grabImage();
    ASSERT_FALSE(first.isNull());
    const auto seen = cap.receivedFrames();
    // Three further arrivals make sure the second grab has a newer frame to take; without the wait
    // both grabs could return the same one and the rows would match.
    ASSERT_TRUE(waitUntil([&] { return cap.receivedFrames() >= seen + 3; }));
    const QImage later = cap.grabImage();
    ASSERT_EQ(later.size(), first.size());
    EXPECT_NE(redOfRow(first, 120, 640), redOfRow(later, 120, 640));
}

// One preview setting and the rate it should lead to. An expectedPerSecond of 0 means that no
// frame at all may be presented, which the test checks as an exact count and not as a rate.
struct PreviewCase {
    const char *what;
    std::int16_t on;
    double fps;
    double expectedPerSecond;
};

class GstVideoCapPreview : public testing::TestWithParam<PreviewCase> {};

TEST_P(GstVideoCapPreview, PresentsFramesAtTheSetRate)
{
    const PreviewCase &c = GetParam();
    ScriptedVideoCap cap(SourceChoice::testPattern());
    cap.resize(328, 280);
    cap.show();
    cap.setPreviewRate(c.fps);
    cap.setPreview(c.on);
    ASSERT_TRUE(waitUntil([&] { return cap.receivedFrames() > 0; }));
    // Waiting for the first presented frame keeps the start-up time out of the measurement. The
    // cases that expect none would only run into the timeout here.
    if (c.expectedPerSecond > 0) {
        ASSERT_TRUE(waitUntil([&] { return cap.presentedFrames() > 0; }));
    }

    const auto start = cap.presentedFrames();
    QElapsedTimer clock;
    clock.start();
    // Long enough to average over jitter; nothing to average when none should come.
    runEventsFor(c.expectedPerSecond > 0 ? std::chrono::milliseconds(3000) : std::chrono::milliseconds(1000));
    // Divides by the time that really passed, since running events can take longer than the
    // nominal three seconds.
    const double perSecond = double(cap.presentedFrames() - start) * 1000.0 / double(clock.elapsed());
    std::cout << c.what << ": " << perSecond << " presented frames per second\n";
    if (c.expectedPerSecond > 0) {
        // A quarter either way absorbs scheduling jitter: 7.5 accepts 5.625 to 9.375, and 15
        // accepts 11.25 to 18.75. The two ranges do not meet, so one rate cannot pass for the
        // other.
        EXPECT_NEAR(perSecond, c.expectedPerSecond, c.expectedPerSecond * 0.25);
    } else {
        EXPECT_EQ(cap.presentedFrames(), 0u);
    }
    // The pattern kept streaming all along: the rate only limits what is shown.
    EXPECT_GT(cap.receivedFrames(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Rates, GstVideoCapPreview,
                         testing::Values(PreviewCase{"fractional", 1, 7.5, 7.5},
                                         PreviewCase{"checkbox true", -1, 15.0, 15.0},
                                         PreviewCase{"rate zero holds", 1, 0.0, 0.0},
                                         PreviewCase{"negative rate holds", 1, -5.0, 0.0},
                                         PreviewCase{"preview off", 0, 30.0, 0.0}),
                         [](const auto &param) { return "case" + std::to_string(param.index); });

// A camera's frames stay undecoded until someone looks: with the preview off
// nothing is converted between grabs, however regular they are; a grab
// converts once and a second grab of that frame shares the result; the
// preview converts each frame it shows, and shows the first frame that
// arrives after it is switched on.
TEST(GstVideoCapOnDemand, FramesAreConvertedOnlyWhenGrabbedOrShown)
{
    ScriptedVideoCap cap(SourceChoice::testPattern());
    cap.resize(328, 280);
    cap.show();
    cap.setPreviewRate(15);
    cap.setPreview(0);
    ASSERT_TRUE(cap.applyFormat(raw("YUY2", 1280, 720, 30)));
    // Counting starts after the format change, so the five frames waited for are new arrivals and
    // not ones left from the format before.
    const auto received = cap.receivedFrames();
    ASSERT_TRUE(waitUntil([&] { return cap.receivedFrames() >= received + 5; }));
    EXPECT_EQ(cap.convertedFrames(), 0u);

    // Read before both grabs, so that an equal count afterwards proves they saw the same frame. If
    // one arrived in between, a second conversion is legitimate and the sharing checks are
    // skipped.
    const auto before = cap.receivedFrames();
    const QImage first = cap.grabImage();
    const QImage again = cap.grabImage();
    ASSERT_EQ(first.size(), QSize(1280, 720));
    if (cap.receivedFrames() == before) { // no frame came in between
        // Copies of a QImage share their pixels until one is written to, so equal addresses mean
        // the second grab reused the first conversion. A new conversion would have its own buffer.
        EXPECT_EQ(again.constBits(), first.constBits());
        EXPECT_EQ(cap.convertedFrames(), 1u);
    }
    // Grabs on a steady interval, as the cycle's, are no reason either.
    for (int i = 0; i < 3; ++i) {
        runEventsFor(std::chrono::milliseconds(100));
        cap.grabImage();
    }
    const auto grabbed = cap.convertedFrames();
    // At 30 frames a second about nine arrive in this pause. A conversion count that stays put
    // shows that the earlier grabs did not switch on converting in advance.
    runEventsFor(std::chrono::milliseconds(300));
    EXPECT_EQ(cap.convertedFrames(), grabbed);

    const auto arrivedBefore = cap.receivedFrames();
    cap.setPreview(1);
    // Either condition ends the wait: a frame was shown, or three arrived without one being shown.
    // The second lets the next line fail with its own message instead of a timeout.
    ASSERT_TRUE(waitUntil([&] { return cap.presentedFrames() > 0 || cap.receivedFrames() >= arrivedBefore + 3; }));
    EXPECT_EQ(cap.presentedFrames(), 1u) << "the first frames after switching the preview on were not shown";
    runEventsFor(std::chrono::milliseconds(1000));
    // No grab happens after grabbed was read, so the conversions since then can only come from the
    // preview, one for each frame shown.
    EXPECT_EQ(cap.convertedFrames() - grabbed, cap.presentedFrames());
    // In one second about 30 frames arrive and 15 are shown at the set rate, so a margin of 5
    // holds even on a slow machine. It proves that frames were skipped without being converted.
    EXPECT_GT(cap.receivedFrames() - arrivedBefore, cap.presentedFrames() + 5);
}

TEST(GstVideoCapDrivers, TestPatternIsTheOnlyDriver)
{
    ScriptedVideoCap cap(SourceChoice::testPattern());
    EXPECT_EQ(cap.driverCount(), 1);
    EXPECT_EQ(cap.driverName(0), QStringLiteral("Test pattern"));
    // Valid indexes run from 0 to driverCount() - 1, so with one driver both neighbours of 0 have
    // to throw.
    EXPECT_THROW(cap.driverName(1), CaptureError);
    EXPECT_THROW(cap.driverName(-1), CaptureError);
}

// No camera: the area says so and how to see a picture anyway, the same
// line goes out once as a notice, and a grab fails instead of passing the
// clipboard's old content off as a frame.
TEST(GstVideoCapDrivers, NoCameraIsSaidInTheAreaAndAGrabFails)
{
    // With a real camera the default device could open and the test would prove nothing.
    // QDir::System is needed because device nodes are neither regular files nor directories.
    if (!QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty())
        GTEST_SKIP() << "this machine has video device nodes";
    ScriptedVideoCap cap(SourceChoice::defaultDevice());
    cap.resize(328, 280);
    QSignalSpy failed(&cap, &GstVideoCap::failed);
    QSignalSpy noticed(&cap, &GstVideoCap::noticed);
    // The spies are connected after the constructor and still have to see the notice, so it must
    // be sent from the event loop and not during construction.
    runEventsFor(std::chrono::milliseconds(50));
    ASSERT_EQ(noticed.count(), 1);
    const QString notice = noticed.front().front().toString();
    EXPECT_TRUE(notice.startsWith(QLatin1String("No capture device"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QLatin1String("--source=test"))) << notice.toStdString();
    const QImage area = cap.grab().toImage();
    int lit = 0;
    // Counts pixels lighter than mid-grey. A hundred of them is enough to tell drawn text from an
    // empty dark area without depending on the font.
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            lit += qGray(area.pixel(x, y)) > 128;
    EXPECT_GT(lit, 100) << "no text in the preview area";

    EXPECT_EQ(cap.driverCount(), 0);
    EXPECT_THROW(cap.driverName(0), CaptureError);
    markClipboard();
    cap.setPreview(1);
    cap.setPreviewRate(30);
    EXPECT_THROW(cap.grabToClipboard(), CaptureError);
    // Without a device both calls have to return quietly. dialogsRun stays 0 below because there
    // is nothing to choose or adjust.
    cap.formatDialog();
    cap.sourceDialog();
    EXPECT_TRUE(clipboardUntouched());
    EXPECT_EQ(cap.dialogsRun, 0);
    EXPECT_FALSE(cap.isStreaming());
    EXPECT_EQ(failed.count(), 0);
}

// One answer to the format dialog and the size that the next grab must then have. An empty choice
// has to leave the starting 640 by 480 in place.
struct SwitchCase {
    const char *what;
    std::optional<VideoFormat> choice; // nothing: the user cancels
    QSize grabSize;
};

class GstVideoCapFormats : public testing::TestWithParam<SwitchCase> {};

TEST_P(GstVideoCapFormats, NextGrabFollowsTheChosenFormat)
{
    const SwitchCase &c = GetParam();
    ScriptedVideoCap cap(SourceChoice::testPattern(false));
    QSignalSpy failed(&cap, &GstVideoCap::failed);
    cap.choose = [&](const VideoFormats &) { return c.choice; };
    cap.formatDialog();

    ASSERT_EQ(cap.dialogsRun, 1);
    for (const VideoFormat &needed :
         {raw("BGRx", 320, 240, 30), raw("BGRx", 640, 480, 15), raw("BGRx", 1280, 720, 30), raw("BGRx", 1920, 1080, 15)})
        EXPECT_NE(std::find(cap.offered.begin(), cap.offered.end(), needed), cap.offered.end());
    // The index names the entry that is preselected, which must be the running format. The check
    // for a negative value has to stop the test, as the cast below would turn -1 into a huge
    // index.
    ASSERT_GE(cap.offeredIndex, 0);
    EXPECT_EQ(cap.offered[static_cast<std::size_t>(cap.offeredIndex)], raw("BGRx", 640, 480, 30));

    EXPECT_EQ(cap.grabImage().size(), c.grabSize);
    EXPECT_EQ(cap.currentFormat(), c.choice.value_or(raw("BGRx", 640, 480, 30)));
    EXPECT_EQ(failed.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Choices, GstVideoCapFormats,
                         testing::Values(SwitchCase{"smaller", raw("BGRx", 320, 240, 30), {320, 240}},
                                         SwitchCase{"converted", raw("YUY2", 1280, 720, 15), {1280, 720}},
                                         SwitchCase{"cancel", std::nullopt, {640, 480}}),
                         [](const auto &param) { return "case" + std::to_string(param.index); });

TEST(GstVideoCapFormats, RefusedFormatIsReportedAndThePreviousOneRestored)
{
    ScriptedVideoCap cap(SourceChoice::testPattern(false));
    QSignalSpy failed(&cap, &GstVideoCap::failed);
    // This callback ignores the list it is given, so it can answer with a compressed format that
    // the test pattern is expected to refuse.
    cap.choose = [](const VideoFormats &) {
        return VideoFormat{QStringLiteral("video/x-vp8"), QString(), 320, 240, 30, 1};
    };
    cap.formatDialog();
    // Gives late signals time to arrive, so a second report of the same refusal would be counted
    // and fail the next check.
    runEventsFor(std::chrono::milliseconds(100));

    ASSERT_EQ(failed.count(), 1);
    const QString message = failed.front().front().toString();
    EXPECT_TRUE(message.contains(QLatin1String("Test pattern")) && message.contains(QStringLiteral("video/x-vp8 320×240")))
        << message.toStdString();
    EXPECT_TRUE(cap.isStreaming());
    EXPECT_EQ(cap.grabImage().size(), QSize(640, 480));
    EXPECT_EQ(cap.currentFormat(), raw("BGRx", 640, 480, 30));
}

TEST(GstVideoCapControls, SourceDialogSettingsShapeThePictureAndSurviveAFormatChange)
{
    ScriptedVideoCap cap(SourceChoice::testPattern(false));
    cap.adjust = [](ControlDevice &device) {
        // No contrast and no colour: every pixel the same grey.
        device.setValue(V4L2_CID_CONTRAST, 0);
        device.setValue(V4L2_CID_SATURATION, 0);
    };
    cap.sourceDialog();
    ASSERT_EQ(cap.dialogsRun, 1);

    // Takes a new grab on each call, which is what lets waitUntil() poll it. The first pixel must
    // have equal red, green and blue, and the rest of row 120 must equal that pixel. The row
    // exists in each format used here, the lowest being 240 high.
    const auto flatGrey = [&] {
        const QImage frame = cap.grabImage();
        const QRgb first = frame.pixel(0, 120);
        bool flat = qRed(first) == qGreen(first) && qGreen(first) == qBlue(first);
        for (int x = 0; x < frame.width(); ++x)
            flat = flat && frame.pixel(x, 120) == first;
        return flat;
    };
    // Frames already in the pipeline predate the change.
    EXPECT_TRUE(waitUntil(flatGrey));
    ASSERT_TRUE(cap.applyFormat(raw("BGRx", 320, 240, 15)));
    EXPECT_EQ(cap.grabImage().width(), 320);
    // Unlike above there is no polling: the settings must already be in force in the first frames
    // after a format change, not applied to a stream that has begun.
    EXPECT_TRUE(flatGrey());
    // The camera-like formats balance before they are delivered (and JPEG
    // before it is encoded), so they show the settings too.
    for (const VideoFormat &f : {raw("YUY2", 640, 480, 60), jpeg(1280, 720, 30)}) {
        ASSERT_TRUE(cap.applyFormat(f)) << f.media.toStdString();
        EXPECT_EQ(cap.grabImage().width(), f.width);
        EXPECT_TRUE(flatGrey()) << f.media.toStdString();
    }
}

// Runs with one path that does not exist and one that exists but is no camera, so failing to find
// a device and failing to use it have to behave alike.
class GstVideoCapBadDevice : public testing::TestWithParam<const char *> {};

TEST_P(GstVideoCapBadDevice, ReportsOnceAndStaysUsable)
{
    const QString path = QString::fromLatin1(GetParam());
    ScriptedVideoCap cap(SourceChoice::device(path));
    QSignalSpy failed(&cap, &GstVideoCap::failed);
    ASSERT_TRUE(waitUntil([&] { return failed.count() > 0; }));
    const QString message = failed.front().front().toString();
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_TRUE(message.startsWith(QLatin1String("Cannot open"))) << message.toStdString();

    markClipboard();
    cap.show();
    cap.setPreview(1);
    EXPECT_THROW(cap.grabToClipboard(), CaptureError);
    cap.formatDialog();
    cap.sourceDialog();
    // The count depends on the machine, so only the absence of an exception is checked. A broken
    // device must not stop the drivers from being counted.
    EXPECT_NO_THROW(cap.driverCount());
    runEventsFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(clipboardUntouched());
    EXPECT_FALSE(cap.isStreaming());
    // Still one after showing, previewing, grabbing and both dialogs: later use must not repeat
    // the report.
    EXPECT_EQ(failed.count(), 1);
}

// The stream opens the path the user gave byte for byte: a name that is no
// valid UTF-8 reaches the driver (here /dev/null, which is no camera) rather
// than being reported missing.
TEST(GstVideoCapDevicePath, OpensTheBytesGiven)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.path()) + "/\xff" "null";
    ASSERT_EQ(::symlink("/dev/null", path.constData()), 0);
    ScriptedVideoCap cap(SourceChoice::fromArgument(path));
    QSignalSpy failed(&cap, &GstVideoCap::failed);
    ASSERT_TRUE(waitUntil([&] { return failed.count() > 0; }));
    const QString message = failed.front().front().toString();
    EXPECT_TRUE(message.contains(QLatin1String("v4l2 driver"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QLatin1String("Cannot identify"))) << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Paths, GstVideoCapBadDevice, testing::Values("/nonexistent/video9", "/dev/null"),
                         [](const auto &param) { return "case" + std::to_string(param.index); });

// Each block ends the object's life at its closing brace, so the destructor runs in a different
// state each time. The middle one waits for a third presented frame to be sure that the preview is
// really running.
TEST(GstVideoCapLifetime, DestroyedInEveryStateWithoutTrouble)
{
    // Never opened, opened and previewing, and just after a grab.
    { ScriptedVideoCap cap(SourceChoice::testPattern()); }
    {
        ScriptedVideoCap cap(SourceChoice::testPattern());
        cap.show();
        cap.setPreview(1);
        ASSERT_TRUE(waitUntil([&] { return cap.presentedFrames() > 2; }));
    }
    {
        ScriptedVideoCap cap(SourceChoice::testPattern());
        cap.grabToClipboard();
    }
    // The clipboard still holds that frame; the pipeline is gone.
    runEventsFor(std::chrono::milliseconds(50));
    // The image must own its pixels. If it still pointed into the pipeline's buffers, reading it
    // here would touch memory that went away with the object.
    EXPECT_EQ(clipboardImage().size(), QSize(640, 480));
}

} // namespace
