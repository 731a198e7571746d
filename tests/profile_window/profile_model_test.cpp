// The profile window's measurement without a window: frames in, the
// processed, clipped, peaked and calibrated profile out, and the export's
// metadata and the settings file around it.

#include "profile_window/export_metadata.h"
#include "profile_window/profile_model.h"
#include "profile_window/window_settings.h"
#include "profile_window/window_text.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using dunel::measure::ProcessingOptions;
using dunel::measure::ResultKind;
using dunel::profile::Channel;
using dunel::profile::ProfileRegion;
using dunel::profile_window::ChannelChoice;
using dunel::profile_window::ProfileModel;

// Every pixel of column x holds (r(x), g(x), b(x)).
template <typename Colour>
QImage columnsFrame(int width, int height, Colour colour)
{
    // QImage does not initialise the pixels of a new image, so the loops have to write all of
    // them.
    QImage frame(width, height, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x) {
        const QRgb c = colour(x);
        for (int y = 0; y < height; ++y)
            frame.setPixel(x, y, c);
    }
    return frame;
}

// Red, green and blue are equal, so whichever of the three a test measures reads the level itself.
// The frame is 64 columns by 32 rows: a region used with it has to stay inside them to get values
// rather than NaN.
QImage flatFrame(int level)
{
    return columnsFrame(64, 32, [level](int) { return qRgb(level, level, level); });
}

// Both ends are included: columns(20, 29) gives ten values. Row 4 lies inside the 32 rows of
// flatFrame, and the fields not set here keep their defaults.
ProfileRegion columns(int first, int last)
{
    ProfileRegion region;
    region.row = 4;
    region.firstColumn = first;
    region.lastColumn = last;
    return region;
}

TEST(ProfileModel, EachTraceReadsItsChannelOverTheRegionAndANewRegionRemeasuresTheHeldFrame)
{
    ProfileModel model;
    // The three channels follow different formulas, so a trace read from the wrong one shows. None
    // leaves a byte's range: at column 63 green is 126 and blue 192.
    const QImage frame = columnsFrame(64, 130, [](int x) { return qRgb(x, 2 * x, 255 - x); });
    model.add(frame);
    ASSERT_EQ(model.traceCount(), 1);
    // Use this only before setRegion below, which measures again and may replace what it refers
    // to.
    const auto &red = model.measured().result;
    // The result has one entry for each column of the region, not of the frame: 0 to 320 is 321
    // entries, and those from 64 on are NaN.
    ASSERT_EQ(red.size(), 321u) << "the default region: columns 0 to 320";
    EXPECT_EQ(red[10], 10);
    EXPECT_TRUE(std::isnan(red[64])) << "beyond the frame";

    // No new frame: the held one is measured in the new region at once.
    EXPECT_EQ(model.setRegion(columns(20, 29), ChannelChoice::RedGreenBlue), ProfileModel::RegionChange::OtherColumns);
    ASSERT_EQ(model.traceCount(), 3);
    EXPECT_EQ(model.region().channel, Channel::Red) << "the region names the first trace's channel";
    for (int t = 0; t < 3; ++t) {
        const auto &values = model.measured(t).result;
        ASSERT_EQ(values.size(), 10u);
        // Column 20 in the order of the traces: red 20, green 2 × 20 = 40, blue 255 − 20 = 235.
        const double expected[] = {20, 40, 235};
        EXPECT_EQ(values[0], expected[t]) << "trace " << t;
        EXPECT_EQ(model.traceChannel(t), static_cast<Channel>(t));
    }
    // Asking for the same region and channels again is no change, although the region passed in is
    // a fresh object.
    EXPECT_EQ(model.setRegion(columns(20, 29), ChannelChoice::RedGreenBlue), ProfileModel::RegionChange::None);
    ProfileRegion lower = columns(20, 29);
    lower.row = 9;
    // The row and the channels both change here and three traces become one, yet the answer is
    // SameColumns: it speaks of the column range alone.
    EXPECT_EQ(model.setRegion(lower, ChannelChoice::Blue), ProfileModel::RegionChange::SameColumns);
    EXPECT_EQ(model.traceCount(), 1);
    EXPECT_EQ(model.measured().result[0], 235);
}

TEST(ProfileModel, DarkAndReferenceMakeTransmittanceUntilTheRegionChanges)
{
    ProfileModel model;
    model.setRegion(columns(0, 9), ChannelChoice::Green);
    ProcessingOptions options;
    // This is only the result asked for. resultKind() tells the one really computed, which stays
    // Signal until a reference is held as well as a dark.
    options.result = ResultKind::Transmittance;
    model.setProcessing(options);

    // The region is set before the capture starts, since a later change of columns would drop what
    // was captured. Two frames are asked for: after the first, 10, it is still collecting, and the
    // second, 30, completes it.
    model.startDark(2);
    model.add(flatFrame(10));
    EXPECT_TRUE(model.dark().collecting());
    model.add(flatFrame(30));
    ASSERT_TRUE(model.dark().ready());
    EXPECT_EQ(model.dark().profile()[3], 20) << "the mean of the two frames";
    EXPECT_EQ(model.resultKind(), ResultKind::Signal) << "no reference yet";
    // The frame that completes the dark is already measured with it: 30 − 20 = 10.
    EXPECT_EQ(model.measured().result[3], 10) << "30 less the dark";

    model.startReference(1);
    model.add(flatFrame(220));
    ASSERT_TRUE(model.reference().ready());
    model.add(flatFrame(120));
    EXPECT_EQ(model.resultKind(), ResultKind::Transmittance);
    EXPECT_DOUBLE_EQ(model.measured().result[3], 50) << "100·(120 − 20)/(220 − 20)";

    // Moving the first column from 0 to 1 would pair each captured value with its neighbour's
    // pixel, so both captures are dropped. The wish for transmittance remains, but without them
    // the result falls back to Signal.
    model.setRegion(columns(1, 9), ChannelChoice::Green);
    EXPECT_FALSE(model.dark().ready()) << "a capture of other pixels";
    EXPECT_FALSE(model.reference().ready());
    EXPECT_EQ(model.resultKind(), ResultKind::Signal);
    // The held frame of 120 is measured again with nothing subtracted.
    EXPECT_EQ(model.measured().result[0], 120);
}

TEST(ProfileModel, FreezeHoldsTheResultAndTheWaterfallWhileACaptureGoesOn)
{
    ProfileModel model;
    model.setRegion(columns(0, 9), ChannelChoice::Red);
    model.add(flatFrame(50));
    model.add(flatFrame(60));
    EXPECT_EQ(model.waterfall().rows(), 2);
    ProcessingOptions options;
    options.freeze = true;
    model.setProcessing(options);
    model.startDark(1);
    // This one frame has two fates: the frozen result stays at 60 and the waterfall gets no third
    // row, while the dark takes it in and completes with 90.
    model.add(flatFrame(90));
    EXPECT_EQ(model.measured().result[0], 60);
    EXPECT_EQ(model.waterfall().rows(), 2);
    ASSERT_TRUE(model.dark().ready()) << "a capture started goes on being fed";
    EXPECT_EQ(model.dark().profile()[0], 90);
    // Freeze is still on here: it stops new rows from coming, but does not protect the old ones
    // from a restart.
    model.restart();
    EXPECT_EQ(model.waterfall().rows(), 0);
}

TEST(ProfileModel, ClippingPeaksAndCalibrationSpeakInFrameColumns)
{
    // One Gaussian line at column 40.4 in red, 255 in green at column 12.
    const QImage frame = columnsFrame(64, 32, [](int x) {
        // The line rises 200 above a floor of 10 and so stays below 255, never clipping. Column 40
        // gets 206 and column 41 gets 201: the highest column is 40, while the true centre, 40.4,
        // lies between the two.
        const int red = 10 + static_cast<int>(std::lround(200 * std::exp(-0.5 * std::pow((x - 40.4) / 2.0, 2))));
        return qRgb(red, x == 12 ? 255 : 0, 0);
    });
    ProfileModel model;
    // The first number is the least prominence, the second the least distance. The line stands
    // nearly 200 above its floor, well over 20.
    model.setPeakSettings({20, 5});
    model.setRegion(columns(10, 60), ChannelChoice::Red);
    model.add(frame);
    EXPECT_TRUE(model.clipped().empty()) << "green is not measured";
    ASSERT_EQ(model.peaks().size(), 1u);
    // A peak names the frame's column, not an index into the region, where the same place would be
    // 40 − 10 = 30. The position is finer than a column.
    EXPECT_EQ(model.peaks()[0].column, 40);
    EXPECT_NEAR(model.peaks()[0].position, 40.4, 0.1);

    // The same frame from another first column: the same frame columns.
    model.setRegion(columns(30, 60), ChannelChoice::RedGreenBlue);
    ASSERT_EQ(model.peaks().size(), 1u);
    EXPECT_EQ(model.peaks()[0].column, 40);
    EXPECT_EQ(model.clipped(), std::vector<int>{}) << "column 12 lies left of the region";
    model.setRegion(columns(10, 60), ChannelChoice::RedGreenBlue);
    // Unlike a peak's column, a clipped entry is an index into the region: column 12 is 12 − 10 =
    // 2. Code that combines the two has to add the first column.
    EXPECT_EQ(model.clipped(), std::vector<int>{2}) << "any channel of three traces; index from column 10";

    // Without a calibration the key is the frame column itself.
    EXPECT_EQ(model.keyAt(40), 40);
    // A straight line through both points: wavelength = 400 + 2 × column. Column 10 gives 420 and
    // column 60 gives 520.
    model.setCalibration(dunel::measure::fitCalibration({{0, 400}, {100, 600}}, 1).calibration);
    const auto keys = model.keys();
    ASSERT_EQ(keys.size(), 51u);
    EXPECT_DOUBLE_EQ(keys[0], 420) << "column 10";
    EXPECT_DOUBLE_EQ(keys[50], 520);
    const QStringList table = dunel::profile_window::peakTable(model).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header and a single peak. Green jumps to 255 at column 12 and is among the traces now,
    // but only red's line is listed.
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table[0], QStringLiteral("wavelength_nm\tcolumn\tvalue\tprominence\tline"));
    const QStringList peak = table[1].split(QLatin1Char('\t'));
    ASSERT_EQ(peak.size(), 5);
    // At 2 nm per column the tolerance of 0.2 nm is the same 0.1 column allowed for the position.
    EXPECT_NEAR(peak[0].toDouble(), 400 + 2 * 40.4, 0.2) << "the wavelength of the frame column";
    EXPECT_NEAR(peak[1].toDouble(), 40.4, 0.1);
    // 480.8 nm at 2 nm per column: xenon's 480.70 is within 1.5 columns.
    EXPECT_EQ(peak[4], QStringLiteral("Xe 480.70"));

    // No 8-bit value can stand out by 500. The new limit takes effect on the held frame, without
    // another add.
    model.setPeakSettings({500, 5});
    EXPECT_TRUE(model.peaks().empty()) << "no peak that prominent";
}

// The window's own sampling hands the model the rows its region reads
// alone (frames/frame_band.h): in every unit, every trace and its clipped
// columns are those of the whole frame, and a region reading other rows
// waits for the next band instead of reading rows the band lacks.
TEST(ProfileModel, ABandOfTheFrameMeasuresAsTheWholeFrame)
{
    QImage frame(200, 120, QImage::Format_RGB32);
    // The remainders stay below 250 and 200, so the single 255, blue at column 150 and row 47, is
    // the only clipped value. The factors on y make neighbouring rows differ, so a band placed one
    // row off would show.
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, qRgb((x * 7 + y * 13) % 250, (x * 3 + y * 29) % 250,
                                      x == 150 && y == 47 ? 255 : (x + y) % 200));
    ProfileRegion region;
    region.row = 40;
    region.band = 5;
    region.firstColumn = 20;
    region.lastColumn = 210; // beyond the frame's 200 columns
    region.tilt = 0.043;
    using dunel::radiometry::Units;
    for (const Units units : {Units::Counts, Units::Linear}) {
        // New models for each unit, so that nothing measured in counts is left when linear values
        // are compared.
        ProfileModel whole, banded;
        dunel::profile_window::UnitsChoice choice;
        choice.units = units;
        for (ProfileModel *m : {&whole, &banded}) {
            m->setUnits(choice);
            m->setRegion(region, ChannelChoice::RedGreenBlue);
        }
        whole.add(frame);
        const dunel::profile::RowSpan rows = dunel::profile::rowsRead(region, frame.height());
        // Fewer than 40 of the 120 rows: with a band nearly as tall as the frame the comparison
        // would prove little.
        ASSERT_LT(rows.end - rows.first, frame.height() / 3);
        // rows.end is one past the last row, hence the height end − first. The cut picture counts
        // its rows from 0, so the model also needs the frame row it starts at and the size of the
        // whole frame.
        banded.addBand(frame.copy(0, rows.first, frame.width(), rows.end - rows.first), rows.first, frame.size());
        EXPECT_EQ(banded.frameSize(), frame.size());
        for (int t = 0; t < 3; ++t) {
            const auto &a = whole.measured(t).raw, &b = banded.measured(t).raw;
            ASSERT_EQ(a.size(), b.size());
            // The values must be equal exactly, as both come from the same pixels. NaN never
            // equals itself, so the columns beyond the frame, 200 to 210, need a test of their
            // own.
            for (std::size_t i = 0; i < a.size(); ++i)
                EXPECT_TRUE(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))
                    << "units " << int(units) << " trace " << t << " column " << region.firstColumn + int(i);
        }
        EXPECT_EQ(banded.clipped(), whole.clipped());
        // Column 150 is index 150 − 20 = 130. The comparison above would also pass if both lists
        // were empty; this one would not.
        EXPECT_EQ(banded.clipped(), std::vector<int>{130});

        // The whole frame held is measured again at once; the band is not.
        ProfileRegion lower = region;
        lower.row = 90;
        whole.setRegion(lower, ChannelChoice::RedGreenBlue);
        banded.setRegion(lower, ChannelChoice::RedGreenBlue);
        // The whole frame still has the rows around 90 and gives the new region its first row. The
        // band has no such pixels, so its waterfall stays empty until another band comes.
        EXPECT_EQ(whole.waterfall().rows(), 1);
        EXPECT_EQ(banded.waterfall().rows(), 0) << "rows 90 on are not in the band";
    }
}

TEST(ExportMetadata, TheStreamsLinesThenTheWindowsOwnWithoutAColumnHeader)
{
    ProfileModel model;
    ProfileRegion region = columns(5, 20);
    region.tilt = 0.25;
    model.setRegion(region, ChannelChoice::RedGreenBlue);
    // Started after setRegion, since a new region drops a capture. The one frame below completes
    // it, and the metadata can name a dark of one frame.
    model.startDark(1);
    model.add(flatFrame(7));
    dunel::profile::StreamDescription stream;
    // A line break copied as it is would start a line without the leading mark, and a reader would
    // take it for data. The prefix check below catches that.
    stream.deviceName = QStringLiteral("Camera\nwith a line break");
    stream.devicePath = QStringLiteral("/dev/video3");
    stream.format = QStringLiteral("MJPG 1280×720 at 30 fps");
    // The time is passed in and fixed in UTC, so the line with the time of saving can be compared
    // to the millisecond.
    const std::string text = dunel::profile_window::exportMetadata(
        stream, model, QDateTime(QDate(2026, 12, 21), QTime(1, 2, 3, 456), Qt::UTC));

    std::vector<std::string> lines;
    // Each turn takes one line and steps past its line break. Text after the last break fails the
    // assertion, because the CSV's column header is to follow on a line of its own.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "every line ends";
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // rfind with position 0 can match only at the start, so it tests for a prefix.
    for (const std::string &line : lines)
        EXPECT_EQ(line.rfind("# ", 0), 0u) << "a metadata line: " << line;
    const auto has = [&lines](const std::string &line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    for (const char *line : {"# node: /dev/video3", "# columns: 5-20", "# channel: red", "# channels: red green blue",
                             "# tilt: 0.25", "# result: Signal", "# reference: none", "# saved: 2026-12-21T01:02:03.456Z"})
        EXPECT_TRUE(has(line)) << line << " missing from\n" << text;
    // Only the start is compared: what follows is a time this test does not set.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("# dark: 1 frames at ", 0) == 0; }))
        << text;
}

TEST(WindowSettingsFile, WhatIsSavedComesBackAndAChoiceOutOfRangeReadsAsTheNearest)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("w.ini"));
    const dunel::profile_window::WindowSettingsFile settings(file);
    dunel::profile_window::WindowSettings saved;
    saved.region = columns(3, 33);
    saved.region.tilt = -0.5;
    saved.channel = ChannelChoice::Luma;
    saved.processing.meanCount = 4;
    saved.processing.smoothing = 0.5;
    saved.processing.peakHold = true;
    saved.processing.freeze = true;
    saved.processing.result = ResultKind::Absorbance;
    saved.captureFrames = 25;
    saved.waterfallDepth = 300;
    saved.peaks = {7.5, 9};
    settings.save(saved);
    const auto loaded = settings.load();
    EXPECT_EQ(loaded.region, saved.region);
    EXPECT_EQ(loaded.channel, ChannelChoice::Luma);
    // The expected copy is changed, not the loaded one: freeze was saved as true and has to come
    // back false, while the other options are compared as one value.
    saved.processing.freeze = false;
    EXPECT_EQ(loaded.processing, saved.processing) << "all but freeze";
    EXPECT_EQ(loaded.captureFrames, 25);
    EXPECT_EQ(loaded.waterfallDepth, 300);
    EXPECT_EQ(loaded.peaks.minProminence, 7.5);
    EXPECT_EQ(loaded.peaks.minDistance, 9);

    // The temporary QSettings writes its change to the file when it is destroyed at the end of the
    // statement, so the load below already sees it.
    QSettings(file, QSettings::IniFormat).setValue(QStringLiteral("region/channel"), 17);
    QSettings(file, QSettings::IniFormat).setValue(QStringLiteral("processing/result"), -2);
    EXPECT_EQ(settings.load().channel, ChannelChoice::RedGreenBlue) << "clamped to the last";
    // −2 lies below the first kind and reads as Signal, as 17 above lies past the last choice.
    // Both checks call load() again because it has to read the changed file.
    EXPECT_EQ(settings.load().processing.result, ResultKind::Signal);
}

} // namespace
