// The whole program in-process on a camera that reaches it through PipeWire,
// as on desktops that route cameras through a PipeWire session: vivid's
// capture node in the test VM, exposed by WirePlumber (tests/vm/with_pipewire.sh).
// GStreamer's device monitor then lists a PipeWire node, not the V4L2 node.

#include "device/device_list.h"
#include "formats/format_caps.h"

#include "fixtures/capture_wait.h"
#include "fixtures/scripted_video_cap.h"
#include "vm/camera_vm_fixture.h"

#include <QComboBox>
#include <QPushButton>

#include <algorithm>
#include <iostream>
#include <set>
#include <utility>

namespace {

// (width, height) pairs the node offers as YUYV.
std::set<std::pair<int, int>> yuyvSizes(const CameraNode &node)
{
    std::set<std::pair<int, int>> sizes;
    v4l2_frmsizeenum size{};
    size.pixel_format = V4L2_PIX_FMT_YUYV;
    for (size.index = 0; node.ioctl(VIDIOC_ENUM_FRAMESIZES, &size) == 0 && size.type == V4L2_FRMSIZE_TYPE_DISCRETE;
         ++size.index)
        sizes.emplace(size.discrete.width, size.discrete.height);
    return sizes;
}

class PipeWireCamera : public ProgramFixture {
protected:
    void SetUp() override
    {
        // Row 120 free of vivid's text (PipeWire holds the node open, but
        // controls take any number of users).
        const CameraNode node(camera);
        ASSERT_TRUE(node.isOpen());
        ASSERT_TRUE(node.setControl(vividOsdTextMode, osdCountersOnly));
        card = node.card();
    }

    QString card;
};

TEST_F(PipeWireCamera, ListedByItsNameAsAPipeWireNodeOnly)
{
    const auto devices = dunel::capture::listCaptureDevices();
    ASSERT_EQ(devices.size(), 1u) << "PipeWire's node only: its provider hides the V4L2 provider's entry";
    const auto &entry = devices.front();
    std::cout << "listed: \"" << entry.displayName.toStdString() << "\", node path \"" << entry.path.toStdString()
              << "\"\n";
    EXPECT_TRUE(entry.displayName.startsWith(card)) << entry.displayName.toStdString() << " vs card " << card.toStdString();
    const dunel::capture::GstElementPtr element(gst_device_create_element(entry.device.get(), nullptr),
                                                dunel::capture::HasRef);
    ASSERT_TRUE(element);
    EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(element.get())), "pipewiresrc");
}

TEST_F(PipeWireCamera, ListingAfterListingGivesTheSameNode)
{
    // Every window start lists three times. Starting and stopping PipeWire's
    // provider for each list corrupted the heap in a few runs in a hundred,
    // so this many lists in a row would crash one process in several.
    const auto first = dunel::capture::listCaptureDevices();
    ASSERT_EQ(first.size(), 1u);
    for (int i = 0; i < 150; ++i) {
        const auto devices = dunel::capture::listCaptureDevices();
        ASSERT_EQ(devices.size(), 1u) << "list " << i;
        EXPECT_EQ(devices.front().displayName, first.front().displayName) << "list " << i;
        EXPECT_EQ(devices.front().path, first.front().path) << "list " << i;
    }
}

TEST_F(PipeWireCamera, OpensPreviewsAndTheCycleGrabsItsPicture)
{
    auto owned = std::make_unique<ScriptedVideoCap>(SourceChoice::fromText(QString()));
    ScriptedVideoCap *cap = owned.get();
    auto form1 = openWindow(std::move(owned));
    ASSERT_EQ(form1->Combo1->count(), 1);
    EXPECT_TRUE(form1->Combo1->currentText().startsWith(card));

    // pipewiresrc left to itself settles on a tiny picture at 1 fps: the
    // start format asks for one near 640×480.
    ASSERT_TRUE(waitUntil([&] { return cap->presentedFrames() >= 5; }, 20s)) << firstReport(reports).toStdString();
    const auto format = cap->currentFormat();
    ASSERT_TRUE(format);
    std::cout << "started on " << dunel::capture::describeFormat(*format).toStdString() << '\n';
    EXPECT_GE(format->width, 640);
    EXPECT_GE(format->rateNumerator, 5 * std::max(1, format->rateDenominator));

    tick(*form1);
    const QImage frame = clipboardImage();
    ASSERT_EQ(frame.size(), QSize(format->width, format->height)) << firstReport(reports).toStdString();
    EXPECT_EQ(FrameWindow::existing()->picture(), frame);
    EXPECT_GT(expectColourBarsInRow(frame, frame.width()), 500) << "row 120 is not vivid's colour bars";

    // The format dialog lists what PipeWire offers: vivid's YUYV sizes are
    // among them, and a size chosen there is the size of the next tick.
    const std::set<std::pair<int, int>> driverSizes = yuyvSizes(CameraNode(camera));
    cap->choose = [](const VideoFormats &formats) -> std::optional<VideoFormat> {
        for (const VideoFormat &f : formats)
            if (f.pixelFormat == QLatin1String("YUY2") && f.width == 320 && f.height == 180)
                return f;
        return std::nullopt;
    };
    form1->Command1->click();
    ASSERT_EQ(cap->dialogsRun, 1);
    std::set<std::pair<int, int>> listedYuy2;
    for (const VideoFormat &f : cap->offered)
        if (f.pixelFormat == QLatin1String("YUY2"))
            listedYuy2.emplace(f.width, f.height);
    std::cout << cap->offered.size() << " formats offered\n";
    EXPECT_EQ(listedYuy2, driverSizes);
    ASSERT_GE(cap->offeredIndex, 0);
    EXPECT_EQ(cap->offered[static_cast<std::size_t>(cap->offeredIndex)], *format);

    tick(*form1);
    EXPECT_EQ(clipboardImage().size(), QSize(320, 180)) << firstReport(reports).toStdString();
    EXPECT_EQ(reports.count(), 0) << firstReport(reports).toStdString();
}

TEST_F(PipeWireCamera, SourceDialogReachesTheControlsThroughTheNodesV4l2Device)
{
    auto owned = std::make_unique<ScriptedVideoCap>(SourceChoice::fromText(QString()));
    ScriptedVideoCap *cap = owned.get();
    std::vector<QString> controls;
    cap->adjust = [&](dunel::capture::ControlDevice &device) {
        for (const auto &control : device.controls())
            controls.push_back(control.name);
    };
    auto form1 = openWindow(std::move(owned));
    tick(*form1);
    ASSERT_FALSE(clipboardImage().isNull()) << firstReport(reports).toStdString();
    form1->Command2->click();
    EXPECT_EQ(cap->dialogsRun, 1) << firstReport(reports).toStdString();
    EXPECT_NE(std::find(controls.begin(), controls.end(), QStringLiteral("Brightness")), controls.end());
    EXPECT_EQ(reports.count(), 0) << firstReport(reports).toStdString();
}

} // namespace
