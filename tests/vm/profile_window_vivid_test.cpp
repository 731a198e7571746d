// The profile window on a real V4L2 camera: vivid inside the test VM
// (tests/vm). What the window shows is compared with the frame the cycle
// grabbed and with vivid's colour bars; the automatics action's changes are
// read back from the device through its own ioctls. On a machine without
// video nodes every test skips.

#include "classic/profile_window_entry.h"
#include "profile_window/profile_window.h"

#include "fixtures/capture_wait.h"
#include "vm/camera_vm_fixture.h"

#include <QAction>
#include <QMessageBox>
#include <QTemporaryDir>

namespace {

using dunel::profile_window::ProfileWindow;

class ProfileWindowOnVivid : public ProgramFixture {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_CAMERA();
        ASSERT_TRUE(CameraNode(camera).setControl(vividOsdTextMode, osdCountersOnly));
        form1 = openWindow(std::make_unique<GstVideoCap>(SourceChoice::fromText(camera)));
        window = dunel::classic::openProfileWindow(*form1, errors, {}, dir.filePath(QStringLiteral("p.ini")));
        ASSERT_TRUE(window);
    }
    void TearDown() override
    {
        form1.reset();
        ProgramFixture::TearDown();
    }

    using ProgramFixture::tick;
    void tick() { ProgramFixture::tick(*form1); }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> form1;
    ProfileWindow *window = nullptr;
};

TEST_F(ProfileWindowOnVivid, ShowsTheProfileOfTheCamerasPicture)
{
    tick();
    ASSERT_TRUE(waitUntil([&] {
        tick();
        return !FrameWindow::instance().picture().isNull();
    }, 10s)) << errors.lastMessage().toStdString();
    const QImage frame = FrameWindow::instance().picture();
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
    const int bar = frame.width() / 8;
    for (int b = 0; b < 8; ++b)
        for (int x = b * bar + 4; x < (b + 1) * bar - 4; ++x)
            EXPECT_NEAR(wide[static_cast<std::size_t>(x)], barReds[b], 6) << "bar " << b << " column " << x;
    EXPECT_EQ(window->clippedCount(), 0) << "75% bars reach no channel's top";
    EXPECT_TRUE(errors.lastMessage().isEmpty()) << errors.lastMessage().toStdString();
}

TEST_F(ProfileWindowOnVivid, AutomaticsOffIsWhatTheDeviceReadsBack)
{
    const CameraNode node(camera);
    const std::uint32_t automatics[] = {V4L2_CID_EXPOSURE_AUTO, V4L2_CID_EXPOSURE_AUTO_PRIORITY, V4L2_CID_AUTOGAIN,
                                        V4L2_CID_AUTO_WHITE_BALANCE};
    ASSERT_TRUE(node.has(V4L2_CID_AUTOGAIN)) << "vivid offers automatic gain";
    ASSERT_TRUE(node.setControl(V4L2_CID_AUTOGAIN, 1));
    ASSERT_TRUE(waitUntil([&] {
        tick();
        return !FrameWindow::instance().picture().isNull();
    }, 10s));

    auto *action = window->findChild<QAction *>(QStringLiteral("automaticsOff"));
    ASSERT_TRUE(action);
    action->trigger();
    auto *report = window->findChild<QMessageBox *>(QStringLiteral("automaticsReport"));
    ASSERT_TRUE(report) << errors.lastMessage().toStdString();
    const QString text = report->text();
    EXPECT_NE(text.indexOf(QStringLiteral("on → off")), -1) << text.toStdString();

    for (std::uint32_t id : automatics) {
        if (!node.has(id))
            continue;
        const auto value = node.control(id);
        ASSERT_TRUE(value) << id;
        EXPECT_EQ(*value, id == V4L2_CID_EXPOSURE_AUTO ? V4L2_EXPOSURE_MANUAL : 0) << "control " << id;
    }
    // Frames keep coming after the change.
    const QImage before = FrameWindow::instance().picture();
    EXPECT_TRUE(waitUntil([&] {
        tick();
        return FrameWindow::instance().picture() != before;
    }, 10s));
    report->close();
}

} // namespace
