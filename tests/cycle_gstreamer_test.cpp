/*
 * Drives the main window through a capture from the test pattern: it clicks Command3, waits for
 * five timer timeouts, clicks Command4 and then compares where the picture ended up. The frame
 * window's picture has to equal the clipboard image, and the plot on the main window has to trace
 * the red values of row 120 of that picture.
 */
#include "classic/error_report.h"
#include "capture_wait.h"
#include "classic/main_window.h"
#include "classic/gst_video_cap.h"
#include "classic/frame_window.h"
#include "classic/interval_timer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using dunel::classic::ErrorReport;
using dunel::classic::MainWindow;
using dunel::classic::GstVideoCap;
using dunel::capture::SourceChoice;
using dunel::classic::FrameWindow;

namespace {


TEST(CycleOnTheTestPattern, FrameWindowShowsTheClipboardAndThePlotTracesItsRow)
{
    ErrorReport errors;
    auto form1 = std::make_unique<MainWindow>(std::make_unique<GstVideoCap>(SourceChoice::testPattern()), errors);
    form1->load();
    form1->Text1->setText("20");

    int ticks = 0;
    QObject::connect(form1->Timer1, &dunel::classic::IntervalTimer::timeout, [&] { ++ticks; });
    form1->Command3->click();
    ASSERT_TRUE(waitUntil([&] { return ticks >= 5; }, std::chrono::seconds(20)));
    form1->Command4->click();

    const QImage shown = FrameWindow::existing()->picture();
    ASSERT_EQ(shown.size(), QSize(640, 480));
    EXPECT_EQ(shown, QGuiApplication::clipboard()->image());

    // The plot's y axis points down from 280: red 0 is drawn at y 280 and red 255 at y 25.
    const QImage plot = form1->grab(QRect(0, 0, 321, 281)).toImage();
    // A flat row would only prove a straight line, so the red value has to change somewhere along
    // it.
    bool rowVaries = false;
    for (int x = 0; x <= 320; ++x) {
        const int redValue = qRed(shown.pixel(x, 120));
        rowVaries |= redValue != qRed(shown.pixel(0, 120));
        EXPECT_EQ(plot.pixel(x, 280 - redValue), qRgb(255, 0, 0)) << "column " << x;
    }
    EXPECT_TRUE(rowVaries);
    EXPECT_TRUE(errors.lastMessage().isEmpty()) << errors.lastMessage().toStdString();
    delete FrameWindow::existing();
}

} // namespace
