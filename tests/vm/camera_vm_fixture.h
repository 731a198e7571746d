#pragma once

// What the in-process tests of the program on real V4L2 cameras share (vivid
// and v4l2loopback inside the test VM, tests/vm): the device's own answers
// through a handle of the test's (camera_node.h), vivid (vivid.h), and the
// program as the shared fixture opens it (fixtures/program_fixture.h), read
// back from the clipboard, Form1's plot and the error report.

#include "classic/row_profile.h"
#include "fixtures/program_fixture.h"
#include "classic/gst_video_cap.h"
#include "vm/camera_node.h"
#include "vm/vivid.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <chrono>

using namespace std::chrono_literals;
using dunel::classic::ErrorReport;
using dunel::classic::MainWindow;
using dunel::classic::GstVideoCap;
using dunel::capture::SourceChoice;
using dunel::capture::VideoFormat;
using dunel::capture::VideoFormats;
using dunel::classic::FrameWindow;

// ---- what the program shows -------------------------------------------------

inline QImage clipboardImage()
{
    return QGuiApplication::clipboard()->image();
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
