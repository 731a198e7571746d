#include "classic/entry_mark.h"
#include "classic/error_report.h"
#include "fixtures/capture_wait.h"
#include "classic/main_window.h"
#include "classic/frame_window.h"
#include "classic/interval_timer.h"
#include "fixtures/program_fixture.h"

#include <QClipboard>
#include <QDialog>
#include <QTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

using dunel::classic::ErrorReport;
using dunel::classic::isMarkedRefused;
using dunel::classic::MainWindow;
using dunel::classic::FrameWindow;

namespace {

constexpr QRgb red = 0xFFFF0000;

// A frame whose row 120 has the given red component at each column.
QImage frameWithRow(int width, int height, const std::function<int(int)> &redAt)
{
    QImage frame(width, height, QImage::Format_RGB32);
    frame.fill(QColor(10, 200, 30));
    for (int x = 0; x < width; ++x)
        frame.setPixel(x, 120, qRgb(redAt(x), 77, 99));
    return frame;
}

class CycleTest : public ProgramOnFakeCamera {
protected:
    // What the window shows in its plot area, as painted.
    QImage shownPlot() const { return form1->grab(QRect(0, 0, 321, 281)).toImage().convertToFormat(QImage::Format_RGB32); }

    int grabs() const { return static_cast<int>(fake->calls.count("GrabToClipboard")); }

    // Rows of column x that are red, which must be exactly those a segment
    // between the neighbouring samples covers.
    static std::pair<int, int> redSpan(const QImage &plot, int x)
    {
        int top = -1, bottom = -1;
        for (int y = 0; y < plot.height(); ++y) {
            if (plot.pixel(x, y) == red) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        return {top, bottom};
    }
};

TEST_F(CycleTest, GradientRowIsTracedAtTwoEightyMinusRed)
{
    const auto redAt = [](int x) { return (x * 255) / 320; };
    fake->frame = frameWithRow(400, 240, redAt);
    tick();
    const QImage plot = shownPlot();
    for (int x = 0; x <= 320; ++x) {
        const int y = 280 - redAt(x);
        EXPECT_EQ(plot.pixel(x, y), red) << "column " << x;
        const auto [top, bottom] = redSpan(plot, x);
        // A rising trace: each column's red stays between its neighbours' levels.
        const int lowest = 280 - redAt(std::max(0, x - 1));
        const int highest = 280 - redAt(std::min(320, x + 1));
        EXPECT_GE(top, highest) << "column " << x;
        EXPECT_LE(bottom, lowest) << "column " << x;
    }
    // Outside the trace the box is black, and the frame window holds the frame.
    EXPECT_EQ(plot.pixel(10, 10), qRgb(0, 0, 0));
    EXPECT_EQ(FrameWindow::existing()->picture(), fake->frame);
}

TEST_F(CycleTest, FlatRowsRunAlongTheirLevel)
{
    struct Case {
        int redValue;
        int y;
    };
    for (const Case c : {Case{0, 280}, Case{255, 25}, Case{128, 152}}) {
        fake->frame = frameWithRow(400, 240, [&](int) { return c.redValue; });
        tick();
        const QImage plot = shownPlot();
        for (int x = 0; x <= 320; ++x)
            EXPECT_EQ(redSpan(plot, x), std::make_pair(c.y, c.y)) << "red " << c.redValue << " column " << x;
    }
}

TEST_F(CycleTest, ColumnsBeyondTheFrameReadTheBackgroundAndBeyondTheWindow255)
{
    fake->frame = frameWithRow(320, 240, [](int) { return 0; });
    tick();
    const int background = qRed(FrameWindow::existing()->palette().color(QPalette::Window).rgb());
    QImage plot = shownPlot();
    EXPECT_EQ(redSpan(plot, 318), std::make_pair(280, 280));
    // The last segment climbs from the frame's last column to the background.
    EXPECT_EQ(redSpan(plot, 320).first, 280 - background);

    FrameWindow::existing()->resize(200, 283);
    tick();
    plot = shownPlot();
    EXPECT_EQ(redSpan(plot, 198), std::make_pair(280, 280));
    for (int x = 201; x <= 320; ++x)
        EXPECT_EQ(redSpan(plot, x), std::make_pair(25, 25)) << x;
}

// A grab that returns without a picture on the clipboard (another program
// took it at once) is no frame: the window background is never plotted.
TEST_F(CycleTest, NoPictureOnTheClipboardAfterTheGrabFailsTheTick)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("someone else's"));
    tick();
    EXPECT_EQ(grabs(), 1);
    EXPECT_TRUE(FrameWindow::existing()->picture().isNull());
    EXPECT_TRUE(form1->plot().isNull());
    EXPECT_TRUE(errors.lastMessage().contains(QLatin1String("no picture"))) << errors.lastMessage().toStdString();
}

TEST_F(CycleTest, TheClipboardKeepsItsPictureAndAClosedFrameWindowComesBackHidden)
{
    fake->frame = frameWithRow(400, 240, [](int x) { return x % 256; });
    FrameWindow::existing()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(FrameWindow::existing(), nullptr);
    tick();
    ASSERT_NE(FrameWindow::existing(), nullptr);
    EXPECT_FALSE(FrameWindow::existing()->isVisible());
    EXPECT_EQ(FrameWindow::existing()->picture(), fake->frame);
    EXPECT_EQ(QGuiApplication::clipboard()->image(), fake->frame);
}

TEST_F(CycleTest, ThePlotSurvivesARepaint)
{
    fake->frame = frameWithRow(400, 240, [](int x) { return x / 2; });
    tick();
    const QImage first = shownPlot();
    form1->repaint();
    EXPECT_EQ(shownPlot(), first);
}

// A grab that fails ends the tick: Form2 and the plot keep what they had,
// even with another picture on the clipboard, and a run of failing ticks is
// reported once, not once per tick.
TEST_F(CycleTest, AFailingGrabChangesNothingAndIsToldOncePerEpisode)
{
    QSignalSpy reported(&errors, &ErrorReport::reported);
    fake->failGrab = true;
    tick();
    EXPECT_TRUE(form1->plot().isNull()); // the plot area still shows the window

    fake->failGrab = false;
    fake->frame = frameWithRow(400, 240, [](int) { return 100; });
    tick();
    const QImage plot = shownPlot();
    const QImage picture = FrameWindow::existing()->picture();
    ASSERT_EQ(picture, fake->frame);

    fake->failGrab = true;
    QGuiApplication::clipboard()->setImage(frameWithRow(400, 240, [](int) { return 7; }));
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(shownPlot(), plot);
    EXPECT_EQ(FrameWindow::existing()->picture(), picture);
    EXPECT_EQ(reported.count(), 1); // the first failing tick began the episode

    // A good tick in between does not end the episode; a while without
    // failures does.
    fake->failGrab = false;
    tick();
    fake->failGrab = true;
    tick();
    EXPECT_EQ(reported.count(), 1);
    fake->failGrab = false;
    QTest::qWait(2100);
    fake->failGrab = true;
    tick();
    tick();
    EXPECT_EQ(reported.count(), 2);
}

// The frame feed: one frame per tick that showed one, the very picture
// Form2 shows, taken at the tick; a stand-in component numbers and names
// nothing.
TEST_F(CycleTest, EveryGoodTickFeedsTheFrameFormTwoShowsAndAFailedOneNothing)
{
    using dunel::capture::GrabbedFrame;
    std::vector<GrabbedFrame> fed;
    std::vector<QImage> shownWhenFed;
    QObject::connect(&form1->frameFeed(), &dunel::capture::FrameFeed::grabbed, [&](const GrabbedFrame &frame) {
        fed.push_back(frame);
        shownWhenFed.push_back(FrameWindow::existing()->picture());
    });
    const auto before = std::chrono::system_clock::now();
    fake->frame = frameWithRow(400, 240, [](int x) { return x % 256; });
    tick();
    fake->failGrab = true;
    tick();
    fake->failGrab = false;
    fake->frame = QImage(); // the clipboard keeps the last picture
    QGuiApplication::clipboard()->clear();
    tick();
    fake->frame = frameWithRow(300, 200, [](int) { return 9; });
    tick();
    const auto after = std::chrono::system_clock::now();

    ASSERT_EQ(fed.size(), 2u) << "the failed grab and the empty clipboard feed nothing";
    for (std::size_t i = 0; i < fed.size(); ++i) {
        EXPECT_EQ(fed[i].image, shownWhenFed[i]) << "frame " << i;
        EXPECT_EQ(fed[i].sequence, 0u) << "a stand-in does not count";
        EXPECT_EQ(fed[i].origin, dunel::capture::FrameOrigin{});
        EXPECT_GE(fed[i].time, before);
        EXPECT_LE(fed[i].time, after);
    }
    EXPECT_EQ(fed[1].image, fake->frame);
    EXPECT_LE(fed[0].time, fed[1].time);
    EXPECT_EQ(form1->frameFeed().last().image, fake->frame);
}

TEST_F(CycleTest, FailingGrabIsReportedAndTheNextTickRuns)
{
    fake->failGrab = true;
    tick();
    EXPECT_EQ(errors.lastMessage(), "camera unplugged");
    fake->failGrab = false;
    fake->frame = frameWithRow(400, 240, [](int) { return 255; });
    tick();
    EXPECT_EQ(redSpan(shownPlot(), 100), std::make_pair(25, 25));
}

TEST_F(CycleTest, Text1SetsTheIntervalOrIsRefused)
{
    struct Case {
        const char *text;
        std::int32_t interval;
        bool refused;
    };
    const Case cases[] = {
        {"100", 100, false}, {" 1 0 0", 100, false}, {"12.5ms", 12, false}, {"&H64", 100, false},
        {"abc", 0, false},   {"-5", 0, true},        {"7", 7, false},       {"1e20", 7, true},
        {"12.5", 12, false}, {"13.5", 14, false},
    };
    for (const auto &c : cases) {
        form1->Text1->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(form1->Timer1->interval(), c.interval) << c.text;
        EXPECT_EQ(isMarkedRefused(*form1->Text1), c.refused) << c.text;
        EXPECT_EQ(form1->Text1->toolTip().isEmpty(), !c.refused) << c.text;
    }
    EXPECT_TRUE(errors.lastMessage().isEmpty());
}

TEST_F(CycleTest, TypingOverASelectionChangesTheIntervalPerCharacter)
{
    QList<std::int32_t> intervals;
    QObject::connect(form1->Text1, &QLineEdit::textChanged, [&] { intervals << form1->Timer1->interval(); });
    form1->Text1->selectAll();
    QTest::keyClicks(form1->Text1, "250");
    EXPECT_EQ(intervals, (QList<std::int32_t>{2, 25, 250}));
}


TEST_F(CycleTest, StartAndStopDriveTheTimer)
{
    form1->Text1->setText("20");
    form1->Command4->click(); // stop while stopped changes nothing
    EXPECT_FALSE(form1->Timer1->isEnabled());
    form1->Command3->click();
    form1->Command3->click(); // start while running changes nothing
    EXPECT_TRUE(waitUntil([&] { return grabs() >= 3; }));
    form1->Command4->click();
    const int stoppedAt = grabs();
    QTest::qWait(100);
    EXPECT_EQ(grabs(), stoppedAt);

    // A cycle of 0 delivers nothing while it stays 0, and a number resumes it.
    form1->Command3->click();
    form1->Text1->setText("abc");
    EXPECT_TRUE(form1->Timer1->isEnabled());
    EXPECT_FALSE(form1->Timer1->isTicking());
    const int heldAt = grabs();
    QTest::qWait(100);
    EXPECT_EQ(grabs(), heldAt);
    form1->Text1->setText("10");
    EXPECT_TRUE(waitUntil([&] { return grabs() >= heldAt + 3; }));
}

TEST_F(CycleTest, TicksGoOnWhileACaptureDialogIsOpen)
{
    // The dialogs are modal, but their event loop still delivers the timer,
    // so the profile follows the controls being adjusted.
    int grabsDuringDialog = 0;
    fake->dialog = [&] {
        QDialog dialog(form1.get());
        const int before = grabs();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (grabs() >= before + 3)
                dialog.accept();
        });
        poll.start(5);
        QTimer::singleShot(5000, &dialog, &QDialog::reject);
        dialog.exec();
        grabsDuringDialog = grabs() - before;
    };
    form1->Text1->setText("10");
    form1->Command3->click();
    form1->Command1->click();
    form1->Command4->click();
    EXPECT_GE(grabsDuringDialog, 3);
}

} // namespace
