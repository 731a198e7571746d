// The profile window on a real V4L2 camera: vivid inside the test VM
// (tests/vm). What the window shows is compared with the frame the cycle
// grabbed and with vivid's colour bars; the automatics action's changes are
// read back from the device through its own ioctls. On a machine without
// video nodes every test skips.

#include "app/error_report.h"
#include "app/main_window.h"
#include "app/profile_window_entry.h"
#include "cycle/frame_window.h"
#include "cycle/interval_timer.h"
#include "profile_window/profile_window.h"
#include "videocap/gst_video_cap.h"

#include "capture_wait.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace {

using namespace std::chrono_literals;
using dunel::app::ErrorReport;
using dunel::app::MainWindow;
using dunel::cycle::FrameWindow;
using dunel::profile_window::ProfileWindow;

const char *const camera = "/dev/video0";
constexpr std::uint32_t vividOsdTextMode = 0x00f0f001;
constexpr std::int32_t osdCountersOnly = 1; // text only at rows 16..31

// Red of vivid's 75% colour bars, left to right, an eighth of the width each.
constexpr int barReds[8] = {191, 191, 0, 0, 191, 191, 0, 0};

// A signal may interrupt the call before it finishes, so EINTR is retried; any other failure
// returns at once with errno as ioctl left it.
int xioctl(int fd, unsigned long request, void *argument)
{
    int result;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

// The device's own answer, beside whatever the program holds open.
class Node {
public:
    // A failed open leaves fd_ negative, so every later ioctl fails: has() and set() then give
    // false and get() gives nothing.
    Node()
        : fd_(::open(camera, O_RDWR | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~Node()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    // A control the driver lists but flags as disabled counts as absent.
    bool has(std::uint32_t id) const
    {
        v4l2_queryctrl q{};
        q.id = id;
        return xioctl(fd_, VIDIOC_QUERYCTRL, &q) == 0 && !(q.flags & V4L2_CTRL_FLAG_DISABLED);
    }
    // Empty when the ioctl fails, so a failed read is not mistaken for a control whose value is 0.
    std::optional<std::int32_t> get(std::uint32_t id) const
    {
        v4l2_control c{};
        c.id = id;
        if (xioctl(fd_, VIDIOC_G_CTRL, &c) < 0)
            return std::nullopt;
        return c.value;
    }
    bool set(std::uint32_t id, std::int32_t value) const
    {
        v4l2_control c{};
        c.id = id;
        c.value = value;
        return xioctl(fd_, VIDIOC_S_CTRL, &c) == 0;
    }

private:
    int fd_;
};

class ProfileWindowOnVivid : public testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(QString::fromLatin1(camera)))
            GTEST_SKIP() << "no V4L2 camera here (these tests run in the vivid VM)";
        // The overlay is confined to rows 16 to 31 before any frame is grabbed, so the rows
        // compared below, 120 and 200 to 207, hold bars alone.
        ASSERT_TRUE(Node().set(vividOsdTextMode, osdCountersOnly));
        QGuiApplication::clipboard()->clear();
        auto cap = std::make_unique<dunel::capture::GstVideoCap>(
            dunel::capture::SourceChoice::fromText(QString::fromLatin1(camera)));
        form1 = std::make_unique<MainWindow>(std::move(cap), errors);
        form1->load();
        form1->show();
        // The settings file lies in this test's own temporary directory, so the window starts from
        // its defaults whatever earlier runs saved.
        window = dunel::app::openProfileWindow(*form1, errors, {}, dir.filePath(QStringLiteral("p.ini")));
        ASSERT_TRUE(window);
    }
    // Runs after a skipped or failed SetUp too, when form1 may still be null; resetting it then
    // does nothing. The main window goes before the FrameWindow it works with.
    void TearDown() override
    {
        form1.reset();
        delete FrameWindow::existing();
    }

    // Fires the timer's timeout by hand, so a test runs a cycle when it wants one instead of
    // waiting for the interval.
    void tick() { QMetaObject::invokeMethod(form1->Timer1, "timeout"); }

    QTemporaryDir dir;
    ErrorReport errors;
    std::unique_ptr<MainWindow> form1;
    ProfileWindow *window = nullptr;
};

TEST_F(ProfileWindowOnVivid, ShowsTheProfileOfTheCamerasPicture)
{
    tick();
    // The camera needs time to deliver its first frame, so the condition itself keeps ticking
    // until a picture is there.
    ASSERT_TRUE(waitUntil([&] {
        tick();
        return !FrameWindow::instance().picture().isNull();
    }, 10s)) << errors.lastMessage().toStdString();
    const QImage frame = FrameWindow::instance().picture();
    // Column 320 is read below, which takes at least 321 columns.
    ASSERT_GE(frame.width(), 321);

    // The defaults: red of row 120, columns 0 to 320, exactly the frame's.
    window->refreshNow();
    const auto &raw = window->measured().raw;
    ASSERT_EQ(raw.size(), 321u);
    for (int x = 0; x <= 320; ++x)
        ASSERT_EQ(raw[static_cast<std::size_t>(x)], qRed(frame.pixel(x, 120))) << "column " << x;

    // The whole width: vivid's bars, level by level, away from their edges.
    dunel::profile::ProfileRegion region;
    region.row = 200;
    region.band = 8;
    region.lastColumn = frame.width() - 1;
    window->setRegion(region);
    tick();
    const auto &wide = window->measured().result;
    ASSERT_EQ(static_cast<int>(wide.size()), frame.width());
    // At 640 columns a bar is 80 wide, so bar 1 is checked from column 84 to 155 against 191; four
    // columns at each edge are left out, where neighbouring colours may blend.
    const int bar = frame.width() / 8;
    for (int b = 0; b < 8; ++b)
        for (int x = b * bar + 4; x < (b + 1) * bar - 4; ++x)
            EXPECT_NEAR(wide[static_cast<std::size_t>(x)], barReds[b], 6) << "bar " << b << " column " << x;
    EXPECT_EQ(window->clippedCount(), 0) << "75% bars reach no channel's top";
    EXPECT_TRUE(errors.lastMessage().isEmpty()) << errors.lastMessage().toStdString();
}

TEST_F(ProfileWindowOnVivid, AutomaticsOffIsWhatTheDeviceReadsBack)
{
    const Node node;
    const std::uint32_t automatics[] = {V4L2_CID_EXPOSURE_AUTO, V4L2_CID_EXPOSURE_AUTO_PRIORITY, V4L2_CID_AUTOGAIN,
                                        V4L2_CID_AUTO_WHITE_BALANCE};
    ASSERT_TRUE(node.has(V4L2_CID_AUTOGAIN)) << "vivid offers automatic gain";
    // Gain starts out automatic so that the action has something to switch off; otherwise the
    // report might have no "on → off" to show.
    ASSERT_TRUE(node.set(V4L2_CID_AUTOGAIN, 1));
    ASSERT_TRUE(waitUntil([&] {
        tick();
        return !FrameWindow::instance().picture().isNull();
    }, 10s));

    auto *action = window->findChild<QAction *>(QStringLiteral("automaticsOff"));
    ASSERT_TRUE(action);
    action->trigger();
    // Looked up once trigger() has returned, so the report has to open without blocking; a modal
    // exec() would stall the test here.
    auto *report = window->findChild<QMessageBox *>(QStringLiteral("automaticsReport"));
    ASSERT_TRUE(report) << errors.lastMessage().toStdString();
    const QString text = report->text();
    EXPECT_NE(text.indexOf(QStringLiteral("on → off")), -1) << text.toStdString();

    for (std::uint32_t id : automatics) {
        if (!node.has(id))
            continue;
        const auto value = node.get(id);
        ASSERT_TRUE(value) << id;
        // Exposure is a menu in which 0 means automatic, so off is V4L2_EXPOSURE_MANUAL there; the
        // other controls are off at 0.
        EXPECT_EQ(*value, id == V4L2_CID_EXPOSURE_AUTO ? V4L2_EXPOSURE_MANUAL : 0) << "control " << id;
    }
    // Frames keep coming after the change.
    const QImage before = FrameWindow::instance().picture();
    // QImage compares contents, so only a picture that differs from the held one ends the wait.
    EXPECT_TRUE(waitUntil([&] {
        tick();
        return FrameWindow::instance().picture() != before;
    }, 10s));
    report->close();
}

} // namespace
