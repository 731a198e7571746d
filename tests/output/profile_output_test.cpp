/*
 * Checks how profiles become text and how that text reaches a file or pipe. One fixed description
 * and one fixed sample go through the CSV and JSON Lines formatters and are compared field by
 * field. LineSink is then driven into a closed pipe, a full device and a file size limit, and
 * ProfileRecorder into the same kind of limit. The failure tests ignore the signal the kernel
 * would raise, so that the failed write returns an error instead of ending the process.
 */
#include "output/line_sink.h"
#include "output/profile_lines.h"
#include "output/profile_recorder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <thread>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace dunel::profile;
using namespace std::chrono_literals;

namespace {

// Both column bounds are inclusive, so 10 to 13 means four values, matching sample(). The quote
// and the newline in the device name exercise the escaping of each format.
StreamDescription description()
{
    ProfileRegion region;
    region.row = 7;
    region.band = 3;
    region.firstColumn = 10;
    region.lastColumn = 13;
    region.channel = Channel::Green;
    return {QStringLiteral("Cam \"A\"\nsecond line"), QStringLiteral("/dev/video4"), QStringLiteral("YUY2 640×480"),
            region};
}

ProfileSample sample()
{
    // 2026-12-21T01:02:03.045Z
    const auto time = std::chrono::sys_days{std::chrono::year{2026} / 12 / 21} + 1h + 2min + 3s + 45ms;
    // The nanoseconds show that the seconds are cut, not rounded: 2.345678901 is written as
    // 2.345678, where rounding would give 2.345679. The empty third value is a column beyond the
    // frame.
    return {time, 2'345'678'901ns, 42, {12.0, 85.0 / 3.0, std::nullopt, 0.0}};
}

// The text must end in a newline, so splitting leaves an empty last piece, which is removed: "a\n"
// gives one line, not two.
QStringList lines(const std::string &text)
{
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    QStringList all = QString::fromStdString(text).split(QLatin1Char('\n'));
    all.removeLast();
    return all;
}

TEST(ProfileLines, CsvHasMetadataHeaderAndOneLinePerSample)
{
    const QStringList header = lines(streamHeader(OutputFormat::Csv, description()));
    // In CSV each metadata entry takes one comment line, so the newline in the device name has
    // become a space; JSON keeps it, escaped.
    const QStringList expected{
        QStringLiteral("# program: dunel ") + programVersion(),
        QStringLiteral("# device: Cam \"A\" second line"),
        QStringLiteral("# node: /dev/video4"),
        QStringLiteral("# format: YUY2 640×480"),
        QStringLiteral("# row: 7"),
        QStringLiteral("# band: 3"),
        QStringLiteral("# columns: 10-13"),
        QStringLiteral("# channel: green"),
        QStringLiteral("time,seconds,sequence,10,11,12,13"),
    };
    EXPECT_EQ(header, expected);

    // The average of three rows reads back exactly; beyond the frame is empty.
    const QStringList line = lines(sampleLine(OutputFormat::Csv, sample()));
    ASSERT_EQ(line.size(), 1);
    EXPECT_EQ(line[0], QStringLiteral("2026-12-21T01:02:03.045Z,2.345678,42,12,28.333333333333332,,0"));
    // A missing value still takes its field, so a line has as many fields as the header and the
    // columns after the gap do not shift.
    EXPECT_EQ(line[0].split(QLatin1Char(',')).size(), header.last().split(QLatin1Char(',')).size());
    EXPECT_DOUBLE_EQ(line[0].split(QLatin1Char(','))[4].toDouble(), 85.0 / 3.0);

    ProfileSample unnumbered = sample();
    unnumbered.sequence.reset();
    EXPECT_TRUE(QString::fromStdString(sampleLine(OutputFormat::Csv, unnumbered)).startsWith(QStringLiteral("2026-12-21T01:02:03.045Z,2.345678,,12,")));

    // The microseconds keep their leading zeros.
    ProfileSample later = sample();
    later.sinceFirst = std::chrono::microseconds(61'000'050);
    EXPECT_TRUE(QString::fromStdString(sampleLine(OutputFormat::Csv, later)).startsWith(QStringLiteral("2026-12-21T01:02:03.045Z,61.000050,42,")));
}

TEST(ProfileLines, JsonLinesCarryTheSameFieldsByName)
{
    QJsonParseError error{};
    const auto head = QJsonDocument::fromJson(QByteArray::fromStdString(streamHeader(OutputFormat::JsonLines, description())), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    const QJsonObject meta = head.object();
    EXPECT_EQ(meta[QStringLiteral("version")].toString(), programVersion());
    EXPECT_EQ(meta[QStringLiteral("device")].toString(), QStringLiteral("Cam \"A\"\nsecond line"));
    EXPECT_EQ(meta[QStringLiteral("node")].toString(), QStringLiteral("/dev/video4"));
    EXPECT_EQ(meta[QStringLiteral("format")].toString(), QStringLiteral("YUY2 640×480"));
    EXPECT_EQ(meta[QStringLiteral("row")].toInt(), 7);
    EXPECT_EQ(meta[QStringLiteral("band")].toInt(), 3);
    EXPECT_EQ(meta[QStringLiteral("first_column")].toInt(), 10);
    EXPECT_EQ(meta[QStringLiteral("last_column")].toInt(), 13);
    EXPECT_EQ(meta[QStringLiteral("channel")].toString(), QStringLiteral("green"));

    const std::string text = sampleLine(OutputFormat::JsonLines, sample());
    // The format is one document per line, so a sample must not contain a raw newline.
    ASSERT_EQ(lines(text).size(), 1);
    const QJsonObject tick = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(tick[QStringLiteral("time")].toString(), QStringLiteral("2026-12-21T01:02:03.045Z"));
    EXPECT_DOUBLE_EQ(tick[QStringLiteral("seconds")].toDouble(), 2.345678);
    EXPECT_EQ(tick[QStringLiteral("sequence")].toInteger(), 42);
    const QJsonArray values = tick[QStringLiteral("values")].toArray();
    ASSERT_EQ(values.size(), 4);
    EXPECT_DOUBLE_EQ(values[1].toDouble(), 85.0 / 3.0);
    // A missing value is null and not left out, so an index in the array still gives the column:
    // index 2 is column 12.
    EXPECT_TRUE(values[2].isNull());
}

TEST(ProfileLines, TimestampIsUtcWithMilliseconds)
{
    EXPECT_EQ(utcTimestamp(std::chrono::system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(utcTimestamp(std::chrono::system_clock::time_point{} + 86'399'999ms), "1970-01-01T23:59:59.999Z");
    // Leap days and the turn of a century, against the C library's calendar.
    for (const std::time_t seconds : {951'782'400LL, 951'868'799LL, 4'107'542'400LL, 1'798'761'599LL}) {
        // For example, 4'107'542'400 is 2100-03-01, which directly follows 28 February because
        // 2100 is not a leap year.
        std::tm utc{};
        ::gmtime_r(&seconds, &utc);
        char expected[32];
        // strftime knows no milliseconds, so the 7 ms added to the tested time are written into
        // the pattern as .007.
        std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S.007Z", &utc);
        EXPECT_EQ(utcTimestamp(std::chrono::system_clock::from_time_t(seconds) + 7ms), expected) << seconds;
    }
}

// Holds both ends of a pipe and closes what is still open. An end closed by the test itself must
// be set to -1, or the destructor would close that number again, by then perhaps another file's.
struct Pipe {
    int fds[2]{-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
};

TEST(LineSink, AReaderThatWentAwayIsReaderGoneNotADeath)
{
    // By default a write to a pipe without a reader ends the process with SIGPIPE; ignored, the
    // write fails with EPIPE instead. The setting applies to the whole process and stays in force
    // after this test.
    std::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    LineSink sink(pipe.fds[1]);
    // Nobody reads this line; it fits into the pipe's buffer, which is enough for the write to
    // succeed.
    EXPECT_EQ(sink.write("one\n"), LineSink::Result::Written);
    ::close(pipe.fds[0]);
    pipe.fds[0] = -1;
    EXPECT_EQ(sink.write("two\n"), LineSink::Result::ReaderGone);
}

TEST(LineSink, AFullDiskIsAFailureInWords)
{
    // Linux's /dev/full opens normally and fails each write with "no space left on device".
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    LineSink sink(fd);
    EXPECT_EQ(sink.write("line\n"), LineSink::Result::Failed);
    EXPECT_FALSE(sink.error().isEmpty());
    ::close(fd);
}

TEST(LineSink, AFileThatFillsMidLineIsCutBackToItsLastWholeLine)
{
    // A file size limit stands in for a full disk: the second line only
    // partly fits.
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("out.csv")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string first = "first line\n";
    const std::string second(100, 'x');
    // Writing past the size limit raises SIGXFSZ, which ends the process by default; ignored, the
    // write returns an error.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // The first line takes 11 bytes, so the limit is 51: 40 of the second line's 101 bytes fit,
    // and the rest is refused.
    small.rlim_cur = first.size() + 40;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    LineSink sink(fd);
    // The results are kept and checked only after the old limit is back, because the limit covers
    // each regular file this process writes, which may include the test's own output.
    const auto firstResult = sink.write(first);
    const auto secondResult = sink.write(second + "\n");
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::close(fd);
    EXPECT_EQ(firstResult, LineSink::Result::Written);
    EXPECT_EQ(secondResult, LineSink::Result::Failed);
    QFile file(QString::fromLocal8Bit(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), first);
}

TEST(ProfileRecorder, ADiskThatFillsKeepsTheWholeLinesAndSaysHowMany)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.csv"));
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 2000; // the header and a few lines of 321 values
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::optional<QString> failure;
    std::int64_t written = 0;
    {
        // The recorder lives in its own scope so that it is destroyed while the limit still
        // applies, and before the file is read back.
        ProfileRecorder recorder(path, description());
        const std::vector<std::optional<double>> values(321, 255.0);
        for (int i = 0; i < 20 && !failure; ++i) {
            // Stops at the first failure reported. The write need not have happened when append()
            // returns, so the loop wakes the recorder and pauses, and failure() is asked
            // afterwards in case no append() reported one.
            failure = recorder.append(values);
            recorder.wake();
            std::this_thread::sleep_for(5ms);
        }
        written = recorder.written();
        if (!failure)
            failure = recorder.failure();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains(QStringLiteral("(%1 profiles written)").arg(written))) << failure->toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.endsWith('\n'));
    EXPECT_LE(text.size(), 2000);
    const auto lines = text.split('\n');
    // Sample lines start with the year, metadata lines with # and the column header with "time",
    // so the prefix 20 counts just the samples. Their number must match both written() and the
    // failure text.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const QByteArray &l) { return l.startsWith("20"); }), written);
    EXPECT_GE(written, 1);
}

} // namespace
