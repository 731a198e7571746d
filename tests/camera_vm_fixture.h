#pragma once

// What the in-process tests of the program on real V4L2 cameras share (vivid
// and v4l2loopback inside the test VM, tests/vm): the device's own answers
// through a handle of the test's, vivid's controls, and the program's window
// as its start makes it, with the one error report behind it.

#include "classic/error_report.h"
#include "classic/main_window.h"
#include "device/v4l2_node.h"
#include "classic/frame_window.h"
#include "classic/interval_timer.h"
#include "classic/row_profile.h"
#include "classic/gst_video_cap.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>

#include <linux/videodev2.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using dunel::classic::ErrorReport;
using dunel::classic::MainWindow;
using dunel::classic::GstVideoCap;
using dunel::capture::SourceChoice;
using dunel::capture::VideoFormat;
using dunel::capture::VideoFormats;
using dunel::classic::FrameWindow;

// vivid's first capture node.
inline const QString camera = QStringLiteral("/dev/video0");

// vivid's own controls (drivers/media/test-drivers/vivid/vivid-ctrls.c).
inline constexpr std::uint32_t vividTestPattern = 0x00f0f000;
inline constexpr std::uint32_t vividOsdTextMode = 0x00f0f001;
inline constexpr std::uint32_t vividDisconnect = 0x00f0f041;
// "Counters Only": one line of text at rows 16..31 that changes every frame;
// the full text reaches down to row 120 at 640×480.
inline constexpr std::int32_t osdCountersOnly = 1;

// Red of vivid's 75% colour bars, left to right: white, yellow, cyan,
// green, magenta, red, blue, black, each an eighth of the width.
inline constexpr int barReds[8] = {191, 191, 0, 0, 191, 191, 0, 0};
// YUV→RGB conversion rounding.
inline constexpr int levelTolerance = 6;

// A handle of the test's own on a device node, beside whatever the program
// holds open, for what the driver itself says. The handle is the capture
// core's V4l2Node, which opens the node and closes it when it goes.
class CameraNode {
public:
    explicit CameraNode(const QString &path)
        : node_(path.toLocal8Bit())
    {
    }

    bool isOpen() const { return node_.isOpen(); }
    std::string openError() const { return dunel::capture::systemErrorText(node_.openError()).toStdString(); }
    // -1 with errno on failure; asked again when a signal interrupts it.
    int ioctl(unsigned long request, void *argument) const { return node_.control(request, argument); }

    std::optional<v4l2_capability> capability() const
    {
        v4l2_capability caps{};
        if (ioctl(VIDIOC_QUERYCAP, &caps) < 0)
            return std::nullopt;
        return caps;
    }

    // The card name, empty when the node does not answer.
    QString card() const
    {
        const auto caps = capability();
        return caps ? QString::fromUtf8(reinterpret_cast<const char *>(caps->card)) : QString();
    }

    // Whether the node offers control id, enabled.
    bool has(std::uint32_t id) const
    {
        v4l2_queryctrl q{};
        q.id = id;
        return ioctl(VIDIOC_QUERYCTRL, &q) == 0 && !(q.flags & V4L2_CTRL_FLAG_DISABLED);
    }

    std::optional<std::int64_t> control(std::uint32_t id) const
    {
        v4l2_ext_control c{};
        c.id = id;
        v4l2_ext_controls list{};
        list.which = V4L2_CTRL_WHICH_CUR_VAL;
        list.count = 1;
        list.controls = &c;
        if (ioctl(VIDIOC_G_EXT_CTRLS, &list) < 0)
            return std::nullopt;
        return std::int64_t{c.value};
    }

    bool setControl(std::uint32_t id, std::int32_t value) const
    {
        v4l2_ext_control c{};
        c.id = id;
        c.value = value;
        v4l2_ext_controls list{};
        list.which = V4L2_CTRL_WHICH_CUR_VAL;
        list.count = 1;
        list.controls = &c;
        return ioctl(VIDIOC_S_EXT_CTRLS, &list) == 0;
    }

    // Every control but the class headings.
    std::vector<v4l2_query_ext_ctrl> controls() const
    {
        std::vector<v4l2_query_ext_ctrl> all;
        v4l2_query_ext_ctrl q{};
        q.id = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
        while (ioctl(VIDIOC_QUERY_EXT_CTRL, &q) == 0) {
            if (q.type != V4L2_CTRL_TYPE_CTRL_CLASS)
                all.push_back(q);
            q.id |= V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
        }
        return all;
    }

    int menuEntries(const v4l2_query_ext_ctrl &q) const
    {
        int count = 0;
        for (std::int64_t i = q.minimum; i <= q.maximum; ++i) {
            v4l2_querymenu m{};
            m.id = q.id;
            m.index = static_cast<std::uint32_t>(i);
            count += ioctl(VIDIOC_QUERYMENU, &m) == 0;
        }
        return count;
    }

private:
    dunel::capture::V4l2Node node_;
};

// Sets a control of a node, failing the test if the node refuses.
inline void setDeviceControl(const QString &path, std::uint32_t id, std::int32_t value)
{
    const CameraNode node(path);
    ASSERT_TRUE(node.isOpen()) << path.toStdString() << ": " << node.openError();
    ASSERT_TRUE(node.setControl(id, value)) << path.toStdString() << " refused control " << id << " = " << value;
}

// This process's open file descriptors on path.
inline std::vector<QString> handlesOn(const QString &path)
{
    std::vector<QString> found;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(fd)) == path)
            found.push_back(fd);
    return found;
}

inline int handleCount(const QString &path)
{
    return static_cast<int>(handlesOn(path).size());
}

// ---- what the program shows -------------------------------------------------

inline QImage clipboardImage()
{
    return QGuiApplication::clipboard()->image();
}

inline void tick(MainWindow &form1)
{
    QMetaObject::invokeMethod(form1.Timer1, "timeout");
}

// The i-th message of the error report, empty when there were fewer.
inline QString reportAt(const QSignalSpy &spy, qsizetype i)
{
    return spy.size() > i ? spy.at(i).front().toString() : QString();
}

inline QString firstReport(const QSignalSpy &spy)
{
    return reportAt(spy, 0);
}

// The plot as Form1 shows it.
inline QImage shownPlot(MainWindow &form1)
{
    return form1.grab(QRect(0, 0, dunel::classic::plotWidth, dunel::classic::plotHeight))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Row 120 of frame shows the colour bars: each column's red is its bar's
// level, except a couple of columns either side of a bar edge. Returns the
// number of columns checked.
inline int expectColourBarsInRow(const QImage &frame, int columns)
{
    const int bar = frame.width() / 8;
    int checked = 0;
    for (int x = 0; x < columns; ++x) {
        const int offset = x % bar;
        if (offset < 2 || offset >= bar - 2)
            continue;
        const int red = qRed(frame.pixel(x, dunel::classic::profileRow));
        EXPECT_NEAR(red, barReds[x / bar], levelTolerance) << "column " << x << " of a " << frame.width() << "x"
                                                           << frame.height() << " frame";
        ++checked;
    }
    return checked;
}

// The program on a camera: Form1 made as the program's start makes it, the
// error report it shows faults through, an empty clipboard to start with,
// and no Form2 left behind for the next test.
class ProgramOnCamera : public testing::Test {
protected:
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override { delete FrameWindow::existing(); }

    std::unique_ptr<MainWindow> openWindow(std::unique_ptr<GstVideoCap> cap)
    {
        auto form1 = std::make_unique<MainWindow>(std::move(cap), errors);
        form1->load();
        form1->show();
        return form1;
    }

    ErrorReport errors;
    QSignalSpy reports{&errors, &ErrorReport::reported};
};
