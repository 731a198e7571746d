// Unplugging and plugging in again, on vivid in the test VM (tests/vm): the
// program's handles on the device are counted from /proc/self/fd, the unplug
// is vivid's disconnect control, and the replug is unloading and loading the
// driver again, under another node (vm-run leaves its modules in
// /run/dunel-vm/modules).

#include "fixtures/capture_wait.h"
#include "fixtures/video_formats.h"
#include "vm/camera_vm_fixture.h"

#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

bool pressDisconnect()
{
    const CameraNode node(camera);
    return node.isOpen() && node.setControl(vividDisconnect, 1);
}

int run(const std::string &command)
{
    const int status = std::system(command.c_str());
    std::cout << command << ": " << status << '\n';
    return status;
}

using Replug = ProgramFixture;

TEST_F(Replug, FormatChangesLeaveNoHandleBehind)
{
    GstVideoCap cap(SourceChoice::device(camera));
    ASSERT_FALSE(cap.grabImage().isNull());
    const int streaming = handleCount(camera);
    ASSERT_GE(streaming, 1);
    const VideoFormat small = raw("YUY2", 320, 180, 30);
    const VideoFormat large = raw("YUY2", 640, 360, 30);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(cap.applyFormat(i % 2 ? large : small)) << "change " << i;
    EXPECT_FALSE(cap.grabImage().isNull());
    EXPECT_EQ(handleCount(camera), streaming) << "handles on " << camera.toStdString() << " after 20 format changes";
}

TEST_F(Replug, UnpluggedCameraIsLetGoAndWhenItReturnsTheCycleGoesOn)
{
    auto owned = std::make_unique<GstVideoCap>(SourceChoice::fromText(camera));
    GstVideoCap *cap = owned.get();
    auto form1 = openWindow(std::move(owned));
    int ticks = 0;
    QObject::connect(form1->Timer1, &dunel::classic::IntervalTimer::timeout, [&] { ++ticks; });
    // A format other than the start format, to see it come back.
    const VideoFormat chosen = raw("YUY2", 320, 180, 30);
    ASSERT_TRUE(cap->applyFormat(chosen));
    form1->Text1->setText(QStringLiteral("50"));
    form1->Command3->click();
    ASSERT_TRUE(waitUntil([&] { return ticks >= 5 && !clipboardImage().isNull(); }, 10s));
    ASSERT_EQ(reports.count(), 0) << reportAt(reports, 0).toStdString();

    ASSERT_TRUE(pressDisconnect());
    ASSERT_TRUE(waitUntil([&] { return reports.count() > 0; }, 10s)) << "no report of the unplugged camera";
    std::cout << "lost: " << reportAt(reports, 0).toStdString() << '\n';
    EXPECT_TRUE(reportAt(reports, 0).contains(camera));
    // Nothing of the program keeps the device: the driver can go.
    EXPECT_TRUE(waitUntil([&] { return handleCount(camera) == 0; }, 5s)) << handleCount(camera) << " handles left";
    const int ticksAtFault = ticks;
    ASSERT_EQ(run("rmmod vivid"), 0);
    runEventsFor(500ms);
    // It comes back under another node: the same camera all the same (same
    // bus information and card name).
    ASSERT_FALSE(vividParameters().empty()) << "DUNEL_VIVID_PARAMS not set (tests/vm/CMakeLists.txt sets it)";
    ASSERT_EQ(run("insmod /run/dunel-vm/modules/vivid.ko vid_cap_nr=3 " + vividParameters()), 0);
    const QString returned = QStringLiteral("/dev/video3");

    // The same camera is back: frames again, in the format it had, without a
    // click, and the report says so.
    const auto presented = cap->presentedFrames();
    ASSERT_TRUE(waitUntil([&] { return reports.count() >= 2 && cap->presentedFrames() > presented + 2; }, 20s))
        << reports.count() << " reports, " << cap->presentedFrames() - presented << " frames shown since";
    std::cout << "back: " << reportAt(reports, 1).toStdString() << '\n';
    EXPECT_TRUE(reportAt(reports, 1).contains(QStringLiteral("back"), Qt::CaseInsensitive));
    EXPECT_TRUE(reportAt(reports, 1).contains(returned));
    EXPECT_FALSE(QFile::exists(camera));
    EXPECT_GE(handleCount(returned), 1);
    const auto format = cap->currentFormat();
    ASSERT_TRUE(format);
    EXPECT_EQ(*format, chosen);
    EXPECT_TRUE(waitUntil([&] { return ticks >= ticksAtFault + 20; }, 10s));
    const QImage frame = clipboardImage();
    EXPECT_EQ(frame.size(), QSize(320, 180));
    EXPECT_EQ(FrameWindow::existing()->picture(), frame);
    runEventsFor(300ms);
    EXPECT_EQ(reports.count(), 2) << reportAt(reports, 2).toStdString();
    form1->Command4->click();
}

} // namespace
