// Unplugging and plugging in again, on vivid in the test VM (tests/vm): the
// program's handles on the device are counted from /proc/self/fd, the unplug
// is vivid's disconnect control, and the replug is unloading and loading the
// driver again, under another node (vm-run leaves its modules in
// /run/dunel-vm/modules).

#include "app/error_report.h"
#include "app/main_window.h"
#include "capture/format_caps.h"
#include "cycle/frame_window.h"
#include "cycle/interval_timer.h"
#include "videocap/gst_video_cap.h"

#include "capture_wait.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <linux/videodev2.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using dunel::app::ErrorReport;
using dunel::app::MainWindow;
using dunel::capture::GstVideoCap;
using dunel::capture::SourceChoice;
using dunel::capture::VideoFormat;
using dunel::cycle::FrameWindow;

const QString camera = QStringLiteral("/dev/video0");
// As tests/CMakeLists.txt loads it.
const char *const vividParameters = "n_devs=1 node_types=0x1";
constexpr std::uint32_t vividDisconnect = 0x00f0f041;

// This process's open handles on path.
int handlesOn(const QString &path)
{
    int found = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        found += QFile::symLinkTarget(fds.filePath(fd)) == path;
    return found;
}

bool pressDisconnect()
{
    const int fd = ::open(camera.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_control control{vividDisconnect, 1};
    const bool pressed = ::ioctl(fd, VIDIOC_S_CTRL, &control) == 0;
    ::close(fd);
    return pressed;
}

int run(const std::string &command)
{
    const int status = std::system(command.c_str());
    std::cout << command << ": " << status << '\n';
    return status;
}

QString report(const QSignalSpy &spy, qsizetype i)
{
    return spy.size() > i ? spy.at(i).front().toString() : QString();
}

class Replug : public testing::Test {
protected:
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override { delete FrameWindow::existing(); }

    ErrorReport errors;
    QSignalSpy reports{&errors, &ErrorReport::reported};
};

TEST_F(Replug, FormatChangesLeaveNoHandleBehind)
{
    GstVideoCap cap(SourceChoice::device(camera));
    ASSERT_FALSE(cap.grabImage().isNull());
    const int streaming = handlesOn(camera);
    ASSERT_GE(streaming, 1);
    VideoFormat small{QStringLiteral("video/x-raw"), QStringLiteral("YUY2"), 320, 180, 30, 1};
    VideoFormat large{QStringLiteral("video/x-raw"), QStringLiteral("YUY2"), 640, 360, 30, 1};
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(cap.applyFormat(i % 2 ? large : small)) << "change " << i;
    EXPECT_FALSE(cap.grabImage().isNull());
    EXPECT_EQ(handlesOn(camera), streaming) << "handles on " << camera.toStdString() << " after 20 format changes";
}

TEST_F(Replug, UnpluggedCameraIsLetGoAndWhenItReturnsTheCycleGoesOn)
{
    auto owned = std::make_unique<GstVideoCap>(SourceChoice::fromText(camera));
    GstVideoCap *cap = owned.get();
    auto form1 = std::make_unique<MainWindow>(std::move(owned), errors);
    form1->load();
    form1->show();
    int ticks = 0;
    QObject::connect(form1->Timer1, &dunel::cycle::IntervalTimer::timeout, [&] { ++ticks; });
    // A format other than the start format, to see it come back.
    const VideoFormat chosen{QStringLiteral("video/x-raw"), QStringLiteral("YUY2"), 320, 180, 30, 1};
    ASSERT_TRUE(cap->applyFormat(chosen));
    form1->Text1->setText(QStringLiteral("50"));
    form1->Command3->click();
    ASSERT_TRUE(waitUntil([&] { return ticks >= 5 && !QGuiApplication::clipboard()->image().isNull(); }, 10s));
    ASSERT_EQ(reports.count(), 0) << report(reports, 0).toStdString();

    ASSERT_TRUE(pressDisconnect());
    ASSERT_TRUE(waitUntil([&] { return reports.count() > 0; }, 10s)) << "no report of the unplugged camera";
    std::cout << "lost: " << report(reports, 0).toStdString() << '\n';
    EXPECT_TRUE(report(reports, 0).contains(camera));
    // Nothing of the program keeps the device: the driver can go.
    EXPECT_TRUE(waitUntil([&] { return handlesOn(camera) == 0; }, 5s)) << handlesOn(camera) << " handles left";
    const int ticksAtFault = ticks;
    ASSERT_EQ(run("rmmod vivid"), 0);
    runEventsFor(500ms);
    // It comes back under another node: the same camera all the same (same
    // bus information and card name).
    ASSERT_EQ(run(std::string("insmod /run/dunel-vm/modules/vivid.ko vid_cap_nr=3 ") + vividParameters), 0);
    const QString returned = QStringLiteral("/dev/video3");

    // The same camera is back: frames again, in the format it had, without a
    // click, and the report says so.
    const auto presented = cap->presentedFrames();
    ASSERT_TRUE(waitUntil([&] { return reports.count() >= 2 && cap->presentedFrames() > presented + 2; }, 20s))
        << reports.count() << " reports, " << cap->presentedFrames() - presented << " frames shown since";
    std::cout << "back: " << report(reports, 1).toStdString() << '\n';
    EXPECT_TRUE(report(reports, 1).contains(QStringLiteral("back"), Qt::CaseInsensitive));
    EXPECT_TRUE(report(reports, 1).contains(returned));
    EXPECT_FALSE(QFile::exists(camera));
    EXPECT_GE(handlesOn(returned), 1);
    const auto format = cap->currentFormat();
    ASSERT_TRUE(format);
    EXPECT_EQ(*format, chosen);
    EXPECT_TRUE(waitUntil([&] { return ticks >= ticksAtFault + 20; }, 10s));
    const QImage frame = QGuiApplication::clipboard()->image();
    EXPECT_EQ(frame.size(), QSize(320, 180));
    EXPECT_EQ(FrameWindow::existing()->picture(), frame);
    runEventsFor(300ms);
    EXPECT_EQ(reports.count(), 2) << report(reports, 2).toStdString();
    form1->Command4->click();
}

} // namespace
