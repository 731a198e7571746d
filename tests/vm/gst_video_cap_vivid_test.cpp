// The capture component against real V4L2 devices: vivid's virtual cameras
// inside the test VM (tests/vm). On a machine without video nodes every test
// skips.

#include "classic/gst_video_cap.h"
#include "controls/v4l2_control_device.h"
#include "device/device_list.h"

#include "fixtures/capture_wait.h"
#include "fixtures/scripted_video_cap.h"
#include "fixtures/video_formats.h"
#include "vm/vivid.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <linux/videodev2.h>

#include <functional>
#include <iostream>

namespace {

using dunel::capture::ControlDevice;
using dunel::capture::ControlType;
using dunel::classic::GstVideoCap;
using dunel::capture::SourceChoice;
using dunel::capture::VideoFormat;
using dunel::capture::VideoFormats;

// The fixture holds no camera itself: each test builds its own component on the node, which goes
// at the end of the test. The device is shared, though, so a control changed in one test keeps its
// value for the next. A skip in SetUp keeps the test body from running.
class Vivid : public testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_CAMERA(); }
};

TEST_F(Vivid, MonitorListsTheCaptureNodeOnly)
{
    SKIP_WITHOUT_UDEV();
    // vivid's default instance has video capture, video output, metadata
    // capture and metadata output nodes; only the first gives pictures.
    const auto devices = dunel::capture::listCaptureDevices();
    // Fatal on purpose: front() below needs an entry.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front().path, camera);
    EXPECT_FALSE(devices.front().displayName.isEmpty());

    // With a single device listed, the default source can only resolve to that one, so the driver
    // list and the opened device must give the same name.
    ScriptedVideoCap cap(SourceChoice::defaultDevice());
    EXPECT_EQ(cap.driverCount(), 1);
    EXPECT_EQ(cap.driverName(0), devices.front().displayName);
    EXPECT_EQ(cap.deviceName(), devices.front().displayName);
    // Formats known from the monitor give the same start as from the node.
    EXPECT_EQ(cap.grabImage().size(), QSize(640, 480));
    EXPECT_EQ(cap.currentFormat(), raw("YUY2", 640, 480, 25));
}

TEST_F(Vivid, DeviceStartsNearVgaAndGrabs)
{
    QElapsedTimer clock;
    // Started before the component is built, so the printed time covers opening the device,
    // starting the stream and waiting for the first frame.
    clock.start();
    ScriptedVideoCap cap(SourceChoice::device(camera));
    QSignalSpy failed(&cap, &GstVideoCap::failed);
    const QImage frame = cap.grabImage();
    std::cout << "first frame after " << clock.elapsed() << " ms\n";
    ASSERT_FALSE(frame.isNull());
    // vivid offers 640×480 YUY2 up to 25 fps.
    EXPECT_EQ(cap.currentFormat(), raw("YUY2", 640, 480, 25));
    EXPECT_EQ(frame.size(), QSize(640, 480));
    EXPECT_EQ(failed.count(), 0);
}

TEST_F(Vivid, FormatsComeFromTheDeviceAndSwitchingFollowsThem)
{
    ScriptedVideoCap cap(SourceChoice::device(camera));
    QSignalSpy failed(&cap, &GstVideoCap::failed);
    const VideoFormats formats = cap.formats();
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats.front().media, QStringLiteral("video/x-raw"));
    // The search compares whole formats, so the right size listed only at another rate does not
    // count as found.
    for (const VideoFormat &f :
         {raw("YUY2", 320, 180, 60), raw("YUY2", 640, 480, 25), raw("YUY2", 1280, 720, 10), raw("YUY2", 1920, 1080, 5)})
        EXPECT_NE(std::find(formats.begin(), formats.end(), f), formats.end()) << f.width << "x" << f.height;

    // Both sizes differ from the one before, so a frame left over from the old format fails the
    // size check. The second asks for 30 fps where the device also offers 60 at that size, so
    // picking by size alone fails too.
    for (const VideoFormat &f : {raw("YUY2", 1280, 720, 10), raw("YUY2", 320, 180, 30)}) {
        // The lambda refers to this pass's f, so it has to be replaced before each dialog.
        cap.choose = [&](const VideoFormats &) { return f; };
        cap.formatDialog();
        EXPECT_EQ(cap.grabImage().size(), QSize(f.width, f.height));
        EXPECT_EQ(cap.currentFormat(), f);
    }
    EXPECT_EQ(failed.count(), 0);
}

TEST_F(Vivid, RefusedFormatIsReportedAndThePreviousOneRestored)
{
    ScriptedVideoCap cap(SourceChoice::device(camera));
    QSignalSpy failed(&cap, &GstVideoCap::failed);
    // Puts a working format in place first, so that there is one to return to after the refusal.
    ASSERT_TRUE(cap.applyFormat(raw("YUY2", 640, 480, 25)));
    // 1920×1080 goes up to 5 fps only.
    EXPECT_FALSE(cap.applyFormat(raw("YUY2", 1920, 1080, 60)));
    ASSERT_EQ(failed.count(), 1);
    std::cout << "refusal: " << failed.front().front().toString().toStdString() << '\n';
    EXPECT_TRUE(failed.front().front().toString().contains(camera));
    EXPECT_EQ(cap.grabImage().size(), QSize(640, 480));
    EXPECT_TRUE(cap.isStreaming());
}

TEST_F(Vivid, BusyDeviceGivesAClearErrorAndTheFirstUserKeepsIt)
{
    ScriptedVideoCap first(SourceChoice::device(camera));
    // The grab makes sure the first component is really streaming. V4L2 lets several handles open
    // a node, but only one can own its buffers, so opening alone would not make the device busy.
    ASSERT_FALSE(first.grabImage().isNull());

    ScriptedVideoCap second(SourceChoice::device(camera));
    QSignalSpy failed(&second, &GstVideoCap::failed);
    EXPECT_TRUE(second.grabImage().isNull());
    ASSERT_TRUE(waitUntil([&] { return failed.count() > 0; }));
    // Keeps the event loop running after the first report, so that a repeated one would arrive
    // before the count is checked.
    runEventsFor(std::chrono::milliseconds(200));
    ASSERT_EQ(failed.count(), 1);
    const QString message = failed.front().front().toString();
    std::cout << "busy: " << message.toStdString() << '\n';
    EXPECT_TRUE(message.contains(camera));
    EXPECT_TRUE(message.contains(QLatin1String("busy"), Qt::CaseInsensitive));
    EXPECT_FALSE(first.grabImage().isNull());
    EXPECT_TRUE(first.isStreaming());
}

TEST_F(Vivid, SourceDialogReachesTheDeviceWhileItStreams)
{
    ScriptedVideoCap cap(SourceChoice::device(camera));
    ASSERT_FALSE(cap.grabImage().isNull());
    // Starts at a value the test never sets, so the check fails if adjust is not run.
    std::int64_t readBack = -1;
    cap.adjust = [&](ControlDevice &device) {
        device.setValue(V4L2_CID_BRIGHTNESS, 200);
        readBack = device.value(V4L2_CID_BRIGHTNESS);
    };
    cap.sourceDialog();
    EXPECT_EQ(readBack, 200);
    // Reads through a fresh handle, so the 200 comes from the driver and not from anything the
    // component remembers. It also shows that the setting outlives the dialog.
    EXPECT_EQ(dunel::capture::V4l2ControlDevice(QFile::encodeName(camera)).value(V4L2_CID_BRIGHTNESS), 200);
    EXPECT_TRUE(cap.isStreaming());
}

// In the sink's own layout the camera's buffers reach the clipboard without a
// copy. Grabs held for long (the clipboard, the frame window) must not starve
// the driver of buffers.
TEST_F(Vivid, HeldGrabsOfUnconvertedFramesDoNotStallTheCamera)
{
    ScriptedVideoCap cap(SourceChoice::device(camera));
    const VideoFormat bgrx = raw("BGRx", 640, 480, 25);
    ASSERT_TRUE(cap.applyFormat(bgrx));
    std::vector<QImage> held;
    for (int i = 0; i < 12; ++i) {
        // Counted anew in each pass, so every grab follows a frame that arrived while all the
        // earlier ones were held. At 25 fps three seconds is time for about 75 frames, so a
        // timeout means a stall, not a slow camera.
        const auto seen = cap.receivedFrames();
        ASSERT_TRUE(waitUntil([&] { return cap.receivedFrames() > seen; }, std::chrono::seconds(3)))
            << "no new frame with " << held.size() << " grabs held";
        held.push_back(cap.grabImage());
        ASSERT_EQ(held.back().size(), QSize(640, 480));
    }
    // vivid draws running counters into its picture, so equal images would mean the same frame was
    // handed out again.
    EXPECT_NE(held.front(), held.back());
}

// Last: vivid's "Disconnect" control unplugs the camera for good.
TEST_F(Vivid, UnpluggedCameraIsReportedOnceAndGrabsGoQuiet)
{
    ScriptedVideoCap cap(SourceChoice::device(camera));
    QSignalSpy failed(&cap, &GstVideoCap::failed);
    cap.show();
    cap.setPreview(1);
    // The camera has to be streaming before it is unplugged, otherwise the test would see a failed
    // start instead of a lost device.
    ASSERT_FALSE(cap.grabImage().isNull());

    dunel::capture::V4l2ControlDevice controls(QFile::encodeName(camera));
    std::optional<std::uint32_t> disconnect;
    // Looked up by type and name, because the control is vivid's own and its id is not in the
    // public V4L2 header.
    for (const auto &info : controls.controls())
        if (info.type == ControlType::Button && info.name == QLatin1String("Disconnect"))
            disconnect = info.id;
    ASSERT_TRUE(disconnect) << "vivid offers no Disconnect control";
    // A button control has no value to keep: writing to it triggers the action.
    controls.setValue(*disconnect, 1);

    ASSERT_TRUE(waitUntil([&] { return failed.count() > 0; }));
    // The preview is still on and could run into the same fault again; this gives a second report
    // time to show up.
    runEventsFor(std::chrono::milliseconds(300));
    ASSERT_EQ(failed.count(), 1);
    std::cout << "unplugged: " << failed.front().front().toString().toStdString() << '\n';
    EXPECT_TRUE(failed.front().front().toString().contains(camera));
    EXPECT_FALSE(cap.isStreaming());
    EXPECT_TRUE(cap.grabImage().isNull());
    cap.sourceDialog(); // nothing: the fault was reported already
    // Covers both calls above: neither the grab nor the dialog on the lost camera may add a
    // report.
    EXPECT_EQ(failed.count(), 1);
}

} // namespace
