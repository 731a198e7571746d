/*
 * Drives the main window's profile menu through its actions and checks what reaches the disk or
 * the error report. A test usually gives the fake camera a picture, calls tick() so that the
 * window grabs and plots it, sets answer to the path the replaced file chooser will return, and
 * then triggers an action. That order matters, since before the first tick there is no profile to
 * save. Written files are read back as text: a data line has three leading fields, then one value
 * for each of columns 0 to 320, then the trends if the recording carries them.
 */
#include "classic/error_report.h"
#include "classic/main_window.h"
#include "fixtures/capture_wait.h"
#include "classic/interval_timer.h"
#include "classic/frame_window.h"
#include "fixtures/program_fixture.h"
#include "classic/profile_menu.h"
#include "classic/profile_window_entry.h"
#include "controls/control_device.h"
#include "device/capture_error.h"
#include "profile_window/trends_panel.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using dunel::classic::ErrorReport;
using dunel::classic::MainWindow;
using dunel::classic::FrameWindow;

namespace {

// Row 120 rises across the frame; the other rows are a flat green.
QImage frameWithRow(int width, int redOffset)
{
    QImage frame(width, 240, QImage::Format_RGB32);
    frame.fill(QColor(10, 200, 30));
    // The red wraps at 256: with offset 0, column 299 holds 43. With offset n, column 0 holds n,
    // which lets the recording test tell one tick's line from another's.
    for (int x = 0; x < width; ++x)
        frame.setPixel(x, 120, qRgb((x + redOffset) % 256, 77, 99));
    return frame;
}

// Row 120's red: a line of sigma 3 columns centred at centre over a floor of 20.
QImage lineFrame(double centre)
{
    QImage frame(640, 240, QImage::Format_RGB32);
    frame.fill(Qt::black);
    // The red is 220 at a whole-numbered centre and 20 + 200 * exp(-0.5), rounded to 141, three
    // columns away. The centre may fall between columns; rounding to whole levels then shifts the
    // apparent peak slightly, so tests compare it with a tolerance.
    for (int x = 0; x < 640; ++x)
        frame.setPixel(x, 120, qRgb(static_cast<int>(std::lround(20 + 200 * std::exp(-0.5 * std::pow((x - centre) / 3, 2)))), 0, 0));
    return frame;
}

// Lets a profile window open without a real device: it has a name but no path or format, and
// asking for its controls throws CaptureError.
struct QuietSource : dunel::profile_window::MeasuredSource {
    QString deviceName() override { return QStringLiteral("Spectrometer"); }
    QString devicePath() override { return {}; }
    QString formatText() override { return {}; }
    std::unique_ptr<dunel::capture::ControlDevice> openControls() override { throw dunel::capture::CaptureError("none"); }
};

QStringList fileLines(const QString &path)
{
    QFile file(path);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that
    // returns void.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    // The final newline leaves an empty string after the last split, so "a\nb\n" gives three
    // parts; the last is dropped to keep the count equal to the number of lines.
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.removeLast();
    return lines;
}

// Keeps only the profiles, dropping the # metadata and the column header that starts with "time,".
QStringList dataLines(const QString &path)
{
    QStringList lines = fileLines(path);
    lines.removeIf([](const QString &line) { return line.startsWith(QLatin1Char('#')) || line.startsWith(QStringLiteral("time,")); });
    return lines;
}

class ProfileMenuTest : public ProgramOnFakeCamera {
protected:
    ProfileMenuTest()
    {
        // With the chooser replaced, no file dialog opens to block the test. The lambda reads
        // answer when an action calls it, so a test can change the path between triggers.
        menu().setFileChooser([this](QWidget *, const QString &title, const QString &, const QString &,
                                     const QStringList &) {
            titles << title;
            return answer;
        });
    }
    dunel::classic::ProfileMenu &menu() { return form1->profileMenu(); }

    QTemporaryDir dir;
    QString answer;
    QStringList titles;
};

TEST_F(ProfileMenuTest, SavedProfileIsThePlottedRowWithItsMetadata)
{
    fake->frame = frameWithRow(640, 0);
    tick();
    answer = dir.filePath(QStringLiteral("profile.csv"));
    menu().saveProfileAction->trigger();
    EXPECT_TRUE(errors.lastMessage().isEmpty()) << errors.lastMessage().toStdString();

    const QStringList lines = fileLines(answer);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[1], QStringLiteral("# device: "));
    EXPECT_EQ(lines[3], QStringLiteral("# format: 640×240"));
    EXPECT_EQ(lines[4], QStringLiteral("# row: 120"));
    EXPECT_EQ(lines[6], QStringLiteral("# columns: 0-320"));
    EXPECT_EQ(lines[7], QStringLiteral("# channel: red"));
    // The tenth line is the profile itself. Its first three fields come before the samples, so
    // column x is found at index 3 + x.
    const QStringList fields = lines[9].split(QLatin1Char(','));
    ASSERT_EQ(fields.size(), 3 + 321);
    // The plot draws value v at y = 280 - v: the file holds the trace's values.
    const QImage plot = form1->grab(QRect(0, 0, 321, 281)).toImage();
    // The frame is 640 wide, so all 321 columns lie inside it. Column 300, for example, has 300 %
    // 256 = 44 in the file and a red pixel at y = 236.
    for (int x = 0; x <= 320; ++x) {
        const int value = fields[3 + x].toInt();
        EXPECT_EQ(value, x % 256) << x;
        EXPECT_EQ(plot.pixel(x, 280 - value), qRgb(255, 0, 0)) << x;
    }
}

TEST_F(ProfileMenuTest, ColumnsBeyondANarrowFrameAreEmptyNotTheBackground)
{
    fake->frame = frameWithRow(300, 0);
    tick();
    answer = dir.filePath(QStringLiteral("narrow.csv"));
    menu().saveProfileAction->trigger();
    const QStringList fields = dataLines(answer).value(0).split(QLatin1Char(','));
    ASSERT_EQ(fields.size(), 3 + 321);
    // Column 299 is the frame's last, with 299 % 256 = 43. Columns 300 to 320 have no pixel; their
    // fields stay empty but still count, so the line keeps its full length.
    EXPECT_EQ(fields[3 + 299], QStringLiteral("43"));
    for (int x = 300; x <= 320; ++x)
        EXPECT_TRUE(fields[3 + x].isEmpty()) << x;
}

TEST_F(ProfileMenuTest, SavedFrameIsFormTwosPicture)
{
    fake->frame = frameWithRow(640, 5);
    tick();
    answer = dir.filePath(QStringLiteral("frame.png"));
    menu().saveFrameAction->trigger();
    // PNG is lossless, so the pixels must match exactly. The conversion is needed because images
    // of different formats compare as unequal in Qt.
    EXPECT_EQ(QImage(answer).convertToFormat(QImage::Format_RGB32), fake->frame);

    // The extension picks the format; one that is none is refused, not
    // written as PNG under that name.
    struct Case {
        const char *name;
        QByteArray starts; // empty: refused
    };
    // Only the leading bytes are compared, as they identify the format and JPEG does not keep
    // exact pixels. The upper-case BMP checks that the extension's case does not matter.
    for (const Case &c : {Case{"frame.jpg", QByteArray("\xff\xd8\xff")}, Case{"frame.BMP", QByteArray("BM")},
                          Case{"frame.xyz", {}}}) {
        answer = dir.filePath(QString::fromLatin1(c.name));
        menu().saveFrameAction->trigger();
        QFile file(answer);
        if (c.starts.isEmpty()) {
            EXPECT_FALSE(file.exists()) << c.name;
            EXPECT_TRUE(errors.lastMessage().contains(QStringLiteral("not a picture format"))) << c.name;
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_TRUE(file.readAll().startsWith(c.starts)) << c.name;
    }
}

TEST_F(ProfileMenuTest, RecordingWritesOneLinePerTickAndCountsThem)
{
    answer = dir.filePath(QStringLiteral("recording.csv"));
    fake->frame = frameWithRow(640, 0);
    // This tick precedes the recording, so its profile must not be among the four lines.
    tick();
    menu().recordAction->trigger();
    ASSERT_TRUE(menu().isRecording());
    for (int n = 1; n <= 4; ++n) {
        fake->frame = frameWithRow(640, n);
        tick();
    }
    // The menu counts what is on disk when it opens.
    EXPECT_TRUE(waitUntil([&] {
        // The count can trail the ticks, so each poll opens the menu again to refresh the text and
        // hides it before the next try.
        menu().popup({0, 0});
        const bool counted = menu().recordAction->text() == QStringLiteral("Stop recording (4 profiles written)");
        menu().menu()->hide();
        return counted;
    })) << menu().recordAction->text().toStdString();
    menu().recordAction->trigger();
    EXPECT_FALSE(menu().isRecording());
    tick(); // not recorded any more

    const QStringList lines = dataLines(answer);
    ASSERT_EQ(lines.size(), 4);
    // Starts below zero so that a first time of 0 passes; after that the times may repeat but not
    // go back.
    double previousSeconds = -1;
    for (int n = 1; n <= 4; ++n) {
        const QStringList fields = lines[n - 1].split(QLatin1Char(','));
        // Field 3 is column 0, whose red equals the offset n, so this also proves the lines are in
        // tick order.
        EXPECT_EQ(fields[3].toInt(), n) << "the profile of tick " << n;
        EXPECT_GE(fields[1].toDouble(), previousSeconds);
        previousSeconds = fields[1].toDouble();
    }
    EXPECT_EQ(menu().recordAction->text(), QStringLiteral("Record profiles to CSV…"));
}

// While the profile window is open and follows trends, a recording carries
// them: a column each after the values, worked out from that line's own
// profile. Absorbance, which needs the window's reference, is left out.
TEST_F(ProfileMenuTest, RecordingCarriesTheProfileWindowsTrends)
{
    auto *window = dunel::classic::openProfileWindow(*form1, errors, std::make_unique<QuietSource>(),
                                                     dir.filePath(QStringLiteral("profile-window.ini")));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->trendsPanel()->setTrends(
        {QStringLiteral("peak:100-140"), QStringLiteral("absorbance:50"), QStringLiteral("integral:0-320")}));
    answer = dir.filePath(QStringLiteral("recording.csv"));
    fake->frame = lineFrame(110);
    tick();
    menu().recordAction->trigger();
    ASSERT_TRUE(menu().isRecording());
    // Each centre lies between two columns and inside the peak trend's range of 100-140, so a
    // result that only named the brightest column would miss the 0.05 tolerance.
    const double centres[] = {110.2, 115.55, 121.9, 128.35};
    for (const double centre : centres) {
        fake->frame = lineFrame(centre);
        tick();
    }
    menu().recordAction->trigger();

    const QStringList lines = fileLines(answer);
    EXPECT_TRUE(lines.contains(QStringLiteral("# trend unit: columns")));
    const QStringList header = lines.filter(QRegularExpression(QStringLiteral("^time,")));
    ASSERT_EQ(header.size(), 1);
    EXPECT_TRUE(header[0].endsWith(QLatin1String(",319,320,peak:100-140,integral:0-320"))) << header[0].right(80).toStdString();
    const QStringList data = dataLines(answer);
    ASSERT_EQ(data.size(), 4);
    for (int n = 0; n < 4; ++n) {
        const QStringList fields = data[n].split(QLatin1Char(','));
        // After the 321 samples come the two trends that are recorded, in the order they were set:
        // the peak at index 324 and the integral at 325.
        ASSERT_EQ(fields.size(), 3 + 321 + 2);
        EXPECT_NEAR(fields[3 + 321].toDouble(), centres[n], 0.05) << n;
        // The straight lines between the recorded samples, over all of them.
        double area = 0;
        // Sums 320 trapezoids, one for each pair of neighbouring columns; samples of 20 and 30 add
        // 25.
        for (int x = 0; x < 320; ++x)
            area += (fields[3 + x].toDouble() + fields[4 + x].toDouble()) / 2;
        EXPECT_NEAR(fields[3 + 322].toDouble(), area, 1e-6) << n;
    }
}

TEST_F(ProfileMenuTest, RefusedPathsAndMissingFramesGoToTheErrorReport)
{
    struct Case {
        QAction *action;
        const char *message;
    };
    // The directory does not exist, so no file can be created there. The first trigger must still
    // complain about the missing profile, not about the path.
    answer = QStringLiteral("/nonexistent-dir/out.csv");
    // Before the first tick there is nothing to save.
    menu().saveProfileAction->trigger();
    EXPECT_TRUE(errors.lastMessage().contains(QStringLiteral("no profile to save yet"))) << errors.lastMessage().toStdString();

    fake->frame = frameWithRow(640, 0);
    tick();
    for (const Case &c : {Case{menu().saveProfileAction, "Cannot save /nonexistent-dir/out.csv"},
                          Case{menu().saveFrameAction, "Cannot save /nonexistent-dir/out.csv"},
                          Case{menu().recordAction, "Cannot record to /nonexistent-dir/out.csv"}}) {
        c.action->trigger();
        EXPECT_TRUE(errors.lastMessage().startsWith(QString::fromUtf8(c.message))) << errors.lastMessage().toStdString();
    }
    // A recording that could not open its file must not count as started.
    EXPECT_FALSE(menu().isRecording());
}

TEST_F(ProfileMenuTest, RightClickOnThePlotAreaOrFormTwoOpensTheMenuElsewhereNot)
{
    struct Case {
        QWidget *widget;
        QPoint at;
        bool opens;
    };
    FrameWindow &form2 = FrameWindow::instance();
    // The plot area covers the top left 321 by 281 pixels of the main window, so (100, 100) is
    // inside it and (100, 400) is below it. On Form2 a right click opens the same menu.
    for (const Case &c : {Case{form1.get(), {100, 100}, true}, Case{form1.get(), {100, 400}, false},
                          Case{&form2, {10, 10}, true}}) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, c.at, c.widget->mapToGlobal(c.at));
        QCoreApplication::sendEvent(c.widget, &event);
        EXPECT_EQ(menu().menu()->isVisible(), c.opens) << c.at.y();
        // Hidden after each case, or a menu left open by one would decide the next.
        menu().menu()->hide();
    }
    // Entries other windows add come after the program's own.
    QAction extra(QStringLiteral("Profile window"));
    // The action lives on the stack; Qt takes an action out of its menus when it is destroyed, so
    // the menu keeps no dangling entry.
    menu().addEntry(&extra);
    EXPECT_EQ(menu().menu()->actions().last(), &extra);
    EXPECT_EQ(menu().menu()->actions().first(), menu().saveProfileAction);
}

} // namespace
