// The whole program in-process on a camera that reaches it through PipeWire,
// as on desktops that route cameras through a PipeWire session: vivid's
// capture node in the test VM, exposed by WirePlumber (tests/with_pipewire.sh).
// GStreamer's device monitor then lists a PipeWire node, not the V4L2 node.

#include "app/error_report.h"
#include "app/main_window.h"
#include "capture/device_list.h"
#include "capture/format_caps.h"
#include "videocap/gst_video_cap.h"
#include "cycle/frame_window.h"
#include "cycle/interval_timer.h"
#include "cycle/row_profile.h"

#include "capture_wait.h"
#include "scripted_video_cap.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QSignalSpy>

#include <linux/videodev2.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <set>
#include <string>

namespace {

using namespace std::chrono_literals;
using dunel::app::ErrorReport;
using dunel::app::MainWindow;
using dunel::capture::SourceChoice;
using dunel::capture::VideoFormat;
using dunel::capture::VideoFormats;
using dunel::cycle::FrameWindow;

const QString camera = QStringLiteral("/dev/video0");
constexpr std::uint32_t vividOsdTextMode = 0x00f0f001;
constexpr std::int32_t osdCountersOnly = 1;
// Red of vivid's 75% colour bars, left to right, each an eighth of the width.
constexpr int barReds[8] = {191, 191, 0, 0, 191, 191, 0, 0};
// With 6 either way, a bar of level 191 may read from 185 to 197.
constexpr int levelTolerance = 6;

// Opens the camera's V4L2 node directly, beside PipeWire, to set it up and to ask the driver what
// the program's answers are compared with. It owns the descriptor, hence no copying: two owners
// would close it twice. If the open fails the descriptor stays negative, the requests fail, and
// card() and yuyvSizes() come back empty.
class V4l2Node {
public:
    explicit V4l2Node(const QString &path)
        : fd_(::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~V4l2Node()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    V4l2Node(const V4l2Node &) = delete;
    V4l2Node &operator=(const V4l2Node &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    QString card() const
    {
        v4l2_capability caps{};
        if (ioctl(VIDIOC_QUERYCAP, &caps) < 0)
            return {};
        return QString::fromUtf8(reinterpret_cast<const char *>(caps.card));
    }
    bool setControl(std::uint32_t id, std::int32_t value) const
    {
        v4l2_control c{id, value};
        return ioctl(VIDIOC_S_CTRL, &c) == 0;
    }
    // (width, height) pairs the node offers as YUYV.
    std::set<std::pair<int, int>> yuyvSizes() const
    {
        std::set<std::pair<int, int>> sizes;
        v4l2_frmsizeenum size{};
        size.pixel_format = V4L2_PIX_FMT_YUYV;
        // The driver is asked for index 0, 1, 2 and so on until it refuses one, which is the
        // normal end of the list. An entry that gives a range instead of a fixed size ends the
        // loop too.
        for (size.index = 0; ioctl(VIDIOC_ENUM_FRAMESIZES, &size) == 0 && size.type == V4L2_FRMSIZE_TYPE_DISCRETE;
             ++size.index)
            sizes.emplace(size.discrete.width, size.discrete.height);
        return sizes;
    }

private:
    // Hides the global ioctl inside this class, so its callers get the retry: a call interrupted
    // by a signal fails with EINTR and is simply made again.
    int ioctl(unsigned long request, void *argument) const
    {
        int result;
        do {
            result = ::ioctl(fd_, request, argument);
        } while (result < 0 && errno == EINTR);
        return result;
    }
    int fd_;
};

QImage clipboardImage()
{
    return QGuiApplication::clipboard()->image();
}

void tick(MainWindow &form1)
{
    // Emits the timer's signal by hand. Window and timer live in the calling thread, so the
    // connected slots run before this returns and the clipboard can be read straight after.
    QMetaObject::invokeMethod(form1.Timer1, "timeout");
}

// Gives the text of the first report, or an empty string when there was none; the checks print it
// so that a failure shows what the program complained about.
QString firstReport(const QSignalSpy &spy)
{
    return spy.isEmpty() ? QString() : spy.front().front().toString();
}

// Columns of row 120 that show the colour bars' red (away from bar edges),
// against those checked.
std::pair<int, int> colourBarColumns(const QImage &frame)
{
    const int bar = frame.width() / 8;
    int matching = 0, checked = 0;
    for (int x = 0; x < frame.width(); ++x) {
        // Position within the bar. Two columns at each side are left out, where neighbouring
        // colours may mix: at a width of 640 a bar is 80 wide, offsets 2 to 77 count, and 8 times
        // 76 gives 608 checked columns.
        const int offset = x % bar;
        if (offset < 2 || offset >= bar - 2)
            continue;
        ++checked;
        matching += std::abs(qRed(frame.pixel(x, dunel::cycle::profileRow)) - barReds[x / bar]) <= levelTolerance;
    }
    return {matching, checked};
}

class PipeWireCamera : public testing::Test {
protected:
    void SetUp() override
    {
        // Row 120 free of vivid's text (PipeWire holds the node open, but
        // controls take any number of users).
        const V4l2Node node(camera);
        ASSERT_TRUE(node.isOpen());
        ASSERT_TRUE(node.setControl(vividOsdTextMode, osdCountersOnly));
        card = node.card();
        // Emptied so that a picture found later can only have been put there during the test.
        QGuiApplication::clipboard()->clear();
    }
    // The frame window is reached through a static function, not through the main window, so it is
    // deleted here lest the next test find it with an old picture. Deleting null is harmless.
    void TearDown() override { delete FrameWindow::existing(); }

    // The window takes over the capture object; a test that still needs it keeps a plain pointer,
    // which is valid as long as the window is.
    std::unique_ptr<MainWindow> openWindow(std::unique_ptr<dunel::capture::GstVideoCap> cap)
    {
        auto form1 = std::make_unique<MainWindow>(std::move(cap), errors);
        form1->load();
        form1->show();
        return form1;
    }

    QString card;
    ErrorReport errors;
    // Declared after errors because it attaches to that object while being constructed.
    QSignalSpy reports{&errors, &ErrorReport::reported};
};

TEST_F(PipeWireCamera, ListedByItsNameAsAPipeWireNodeOnly)
{
    const auto devices = dunel::capture::listCaptureDevices();
    ASSERT_EQ(devices.size(), 1u) << "PipeWire's node only: its provider hides the V4L2 provider's entry";
    const auto &entry = devices.front();
    std::cout << "listed: \"" << entry.displayName.toStdString() << "\", node path \"" << entry.path.toStdString()
              << "\"\n";
    EXPECT_TRUE(entry.displayName.startsWith(card)) << entry.displayName.toStdString() << " vs card " << card.toStdString();
    // The element is created just to see which factory the device leads to; it is never started,
    // and the smart pointer releases it.
    const dunel::capture::GstElementPtr element =
        dunel::capture::takeRef(gst_device_create_element(entry.device.get(), nullptr));
    ASSERT_TRUE(element);
    EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(element.get())), "pipewiresrc");
}

TEST_F(PipeWireCamera, OpensPreviewsAndTheCycleGrabsItsPicture)
{
    auto owned = std::make_unique<ScriptedVideoCap>(SourceChoice::fromText(QString()));
    // Taken before the move into the window, which leaves owned empty.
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
    // At least 5 frames per second, written without a division: 30/1 passes as 30 >= 5, and 1/1
    // fails. A denominator of 0 counts as 1.
    EXPECT_GE(format->rateNumerator, 5 * std::max(1, format->rateDenominator));

    tick(*form1);
    const QImage frame = clipboardImage();
    ASSERT_EQ(frame.size(), QSize(format->width, format->height)) << firstReport(reports).toStdString();
    EXPECT_EQ(FrameWindow::existing()->picture(), frame);
    const auto [matching, checked] = colourBarColumns(frame);
    // Without a minimum, a frame with no columns to check would pass the next comparison as 0 of
    // 0.
    EXPECT_GT(checked, 500);
    EXPECT_EQ(matching, checked) << "row 120 is not vivid's colour bars";

    // The format dialog lists what PipeWire offers: vivid's YUYV sizes are
    // among them, and a size chosen there is the size of the next tick.
    const std::set<std::pair<int, int>> driverSizes = V4l2Node(camera).yuyvSizes();
    // Answers the format dialog in place of a user. It picks 320×180, different from the starting
    // width of at least 640, so the next tick shows whether the choice took effect. No value is
    // returned if that size is not offered.
    cap->choose = [](const VideoFormats &formats) -> std::optional<VideoFormat> {
        for (const VideoFormat &f : formats)
            if (f.pixelFormat == QLatin1String("YUY2") && f.width == 320 && f.height == 180)
                return f;
        return std::nullopt;
    };
    form1->Command1->click();
    ASSERT_EQ(cap->dialogsRun, 1);
    // YUY2 is GStreamer's name for what V4L2 calls YUYV. A set is used because one size can be
    // offered at several frame rates.
    std::set<std::pair<int, int>> listedYuy2;
    for (const VideoFormat &f : cap->offered)
        if (f.pixelFormat == QLatin1String("YUY2"))
            listedYuy2.emplace(f.width, f.height);
    std::cout << cap->offered.size() << " formats offered\n";
    EXPECT_EQ(listedYuy2, driverSizes);
    // Checked before the cast below, which would turn a negative index into a huge one. The entry
    // it points to must be the format that was running when the dialog opened.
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
    // Runs when the source dialog is opened and notes the names of the controls it is given. It
    // fills controls by reference, so that list is declared before the window and outlives it.
    cap->adjust = [&](dunel::capture::ControlDevice &device) {
        for (const auto &control : device.controls())
            controls.push_back(control.name);
    };
    auto form1 = openWindow(std::move(owned));
    // A picture has to arrive first, which shows that the camera is streaming when its controls
    // are opened.
    tick(*form1);
    ASSERT_FALSE(clipboardImage().isNull()) << firstReport(reports).toStdString();
    form1->Command2->click();
    EXPECT_EQ(cap->dialogsRun, 1) << firstReport(reports).toStdString();
    EXPECT_NE(std::find(controls.begin(), controls.end(), QStringLiteral("Brightness")), controls.end());
    EXPECT_EQ(reports.count(), 0) << firstReport(reports).toStdString();
}

} // namespace
