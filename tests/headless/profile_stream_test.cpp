/*
 * Runs the profile stream on the still test pattern and reads back the lines it writes. The
 * capture session supplies the frames, the stream samples a region at each tick and writes a line
 * through the sink, and the finished signal brings the exit code and message. Since the picture
 * does not change, values can be compared whichever frame a tick meets. Three fields lead each
 * line (time, seconds since the start, frame sequence number), so a column's value sits at index 3
 * plus its distance from the first column.
 */
#include "capture/capture_session.h"
#include "fixtures/capture_wait.h"
#include "classic/frame_window.h"
#include "classic/row_profile.h"
#include "output/line_sink.h"
#include "headless/profile_stream.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <unistd.h>

using dunel::capture::CaptureSession;
using dunel::capture::SourceChoice;
using dunel::profile::Channel;
using dunel::profile::LineSink;
using dunel::profile::ProfileRegion;
using dunel::profile::ProfileStream;
using namespace std::chrono_literals;

namespace {

struct StreamRun {
    // Stays -1 until finished arrives, so a stream that never ended cannot pass for exit code 0.
    int exitCode = -1;
    QString message;
    QStringList header;           // the '#' lines and the column line
    std::vector<QStringList> rows; // the fields of each tick's line
};

// Streams the still test pattern (SMPTE bars, exactly known pixels) into a
// file until the stream ends by itself.
StreamRun stream(CaptureSession &session, const ProfileStream::Settings &settings)
{
    // Declared before the sink and the stream that use it, so it is destroyed after them and its
    // descriptor stays open as long as they live.
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    LineSink sink(file.handle());
    ProfileStream profile(session, sink, settings);
    StreamRun run;
    bool ended = false;
    // Connected before start, because a stream can finish inside that call, as it does when the
    // reader has gone away.
    QObject::connect(&profile, &ProfileStream::finished, [&](int code, const QString &message) {
        run.exitCode = code;
        run.message = message;
        ended = true;
    });
    profile.start({session.deviceName(), session.devicePath(), QStringLiteral("test"), settings.region});
    // The 10 s are only the limit for a stream that hangs; the longest one run here lasts 500 ms.
    EXPECT_TRUE(waitUntil([&] { return ended; }, 10s));
    // The sink wrote through the same descriptor and left its offset at the end, so reading has to
    // go back to the top.
    file.seek(0);
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The column line is known by its first name; what is neither that nor a comment is a
        // tick. Splitting a tick's line keeps its empty fields, which the narrow frame test counts
        // on.
        if (line.startsWith(QLatin1Char('#')) || line.startsWith(QStringLiteral("time,")))
            run.header << line;
        else
            run.rows.push_back(line.split(QLatin1Char(',')));
    }
    return run;
}

class ProfileStreamTest : public testing::Test {
protected:
    ProfileStreamTest()
        : session(SourceChoice::testPattern(false))
    {
        // Each test gets a fixture and so a session of its own: the small format applied in one
        // test does not reach the next.
        session.open();
    }
    CaptureSession session;
};

TEST_F(ProfileStreamTest, DefaultSamplingIsWhatTheWindowsPlotDrawsForTheSameFrame)
{
    const StreamRun run = stream(session, {20ms, 3, {}, ProfileRegion{}, dunel::profile::OutputFormat::Csv});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.rows.size(), 3u);

    // The still pattern gives the same picture every frame: the window's
    // tick, run on one of them, reads what every line holds.
    auto &form2 = dunel::classic::FrameWindow::instance();
    form2.setPicture(session.grabFrame().image);
    const auto plotted = dunel::classic::sampleRow([&](float x, float y) { return form2.colourAt(x, y); });
    // The window is one shared object, so it goes once the samples are taken and does not carry
    // its picture into later tests.
    delete dunel::classic::FrameWindow::existing();
    for (const QStringList &row : run.rows) {
        ASSERT_EQ(row.size(), 3 + 321);
        for (int x = 0; x <= 320; ++x)
            EXPECT_EQ(row[3 + x], QString::number(plotted[static_cast<std::size_t>(x)])) << x;
    }
    // Sequence numbers grow (or repeat when no new frame came), never fall.
    for (std::size_t i = 1; i < run.rows.size(); ++i)
        EXPECT_GE(run.rows[i][2].toULongLong(), run.rows[i - 1][2].toULongLong());
}

TEST_F(ProfileStreamTest, BandAndChannelReadTheKnownBars)
{
    // SMPTE bars 640/7 wide on rows 0..319 (white, yellow, cyan, green,
    // magenta, red, blue), reversed bars from row 320: column 45 is white
    // above and black below, column 137 yellow above and black below.
    struct Case {
        const char *what;
        int row;
        int band;
        int column;
        Channel channel;
        double expected;
    };
    // Yellow has no blue, so that term drops out: 76.245 + 149.685 = 225.93.
    const double yellowLuma = 0.299 * 255 + 0.587 * 255;
    // A bar is about 91.4 columns wide, so column 228 (228 / 91.4 = 2.49) lies in the middle of
    // the third, cyan. The band starts at its row and runs down: 4 rows from 318 are two white and
    // two black, mean 127.5, and 3 rows from 319 are one yellow and two black, 225.93 / 3 = 75.31.
    // A band centred on its row would give other values.
    const std::vector<Case> cases{
        {"white, red", 120, 1, 45, Channel::Red, 255},
        {"cyan, red", 120, 1, 228, Channel::Red, 0},
        {"cyan, green", 120, 1, 228, Channel::Green, 255},
        {"magenta, green", 120, 1, 411, Channel::Green, 0},
        {"yellow, blue", 120, 1, 137, Channel::Blue, 0},
        {"blue, blue", 120, 1, 594, Channel::Blue, 255},
        {"yellow, luma", 120, 1, 137, Channel::Luma, yellowLuma},
        {"red, max", 120, 1, 502, Channel::Max, 255},
        {"black strip, max", 330, 1, 137, Channel::Max, 0},
        {"white over black, 2 rows each", 318, 4, 45, Channel::Red, 127.5},
        {"yellow over black, 1 row of 3", 319, 3, 137, Channel::Luma, yellowLuma / 3},
        {"band inside the bars", 100, 50, 45, Channel::Green, 255},
    };
    for (const Case &c : cases) {
        ProfileRegion region;
        region.row = c.row;
        region.band = c.band;
        region.firstColumn = c.column;
        region.lastColumn = c.column;
        region.channel = c.channel;
        const StreamRun run = stream(session, {20ms, 1, {}, region, dunel::profile::OutputFormat::Csv});
        ASSERT_EQ(run.rows.size(), 1u) << c.what;
        ASSERT_EQ(run.rows[0].size(), 4) << c.what;
        EXPECT_NEAR(run.rows[0][3].toDouble(), c.expected, 1e-9) << c.what;
    }
}

TEST_F(ProfileStreamTest, ColumnsBeyondANarrowFrameAreEmpty)
{
    const auto formats = session.formats();
    const auto small = std::find_if(formats.begin(), formats.end(), [](const auto &f) {
        return f.width == 320 && f.height == 240;
    });
    ASSERT_NE(small, formats.end());
    ASSERT_TRUE(session.applyFormat(*small));
    const StreamRun run = stream(session, {20ms, 2, {}, ProfileRegion{}, dunel::profile::OutputFormat::Csv});
    ASSERT_EQ(run.rows.size(), 2u);
    for (const QStringList &row : run.rows) {
        // The default region asks for column 320, one past the last of a 320-wide frame. Its field
        // stays in the line but empty, so the fields still match the column line.
        ASSERT_EQ(row.size(), 3 + 321);
        EXPECT_FALSE(row[3 + 319].isEmpty());
        EXPECT_TRUE(row[3 + 320].isEmpty());
    }
}

TEST_F(ProfileStreamTest, DurationEndsOnTheGridAndLinesFollowIt)
{
    // With no count, the duration alone ends the stream, and its end is exclusive: a tick at 500
    // ms would make an eleventh line.
    const StreamRun run = stream(session, {50ms, {}, 500ms, ProfileRegion{}, dunel::profile::OutputFormat::Csv});
    EXPECT_EQ(run.exitCode, 0);
    // Ticks at 0, 50, ..., 450 ms: ten lines, each near its slot.
    ASSERT_EQ(run.rows.size(), 10u);
    // The slack of 40 ms is less than the 50 ms step, so a line one whole slot off fails, and so
    // do delays that add up.
    for (std::size_t i = 0; i < run.rows.size(); ++i)
        EXPECT_NEAR(run.rows[i][1].toDouble(), 0.05 * double(i), 0.04) << i;
}

TEST_F(ProfileStreamTest, AReaderThatGoesAwayEndsTheStreamQuietly)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // Writing to a pipe without a reader raises SIGPIPE, which would end the test process;
    // ignored, the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    LineSink sink(fds[1]);
    ProfileStream profile(session, sink, {20ms, {}, {}, ProfileRegion{}, dunel::profile::OutputFormat::Csv});
    // Neither this nor the message starts at its expected value, so the checks pass only if
    // finished was emitted.
    int exitCode = -1;
    QString message = QStringLiteral("unset");
    QObject::connect(&profile, &ProfileStream::finished, [&](int code, const QString &text) {
        exitCode = code;
        message = text;
    });
    // Nothing waits afterwards: the write has to fail, and finished has to come, before start
    // returns.
    profile.start({});
    ::close(fds[1]);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(message.isEmpty());
}

} // namespace
