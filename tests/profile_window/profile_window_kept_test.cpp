// What the profile window writes and keeps: the CSV export and the plot's
// files (and their failures), the calibration per device and frame size, its
// settings, and presets of the camera's controls with the region.

#include "profile_window/profile_window_fixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <linux/videodev2.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>

using dunel::measure::ProcessingOptions;
using dunel::profile_window::ChannelChoice;
using dunel::profile_window::ProfileWindow;
using dunel::test::FakeControlDevice;
namespace capture = dunel::capture;

namespace {

TEST_F(ProfileWindowTest, ExportedCsvHoldsWhatThePlotShows)
{
    ProfileWindow *window = open();
    ProcessingOptions options;
    // A mean and a peak hold make the result differ from the raw values, so a CSV with the two
    // columns swapped would not pass.
    options.meanCount = 3;
    options.peakHold = true;
    window->setProcessing(options);
    fake->frame = noiseFrame(640, 480, 11);
    window->captureDark();
    tick(); // the first of the ten frames the dark averages
    // With the tick above this makes 13 frames. The dark is complete after ten, and the last three
    // are measured with it held. Each has its own seed, so no two frames are alike.
    for (int i = 0; i < 12; ++i) {
        fake->frame = noiseFrame(640, 480, 20 + static_cast<unsigned>(i));
        tick();
    }
    ASSERT_FALSE(window->measured().dark.empty());
    // A straight line from 400 nm at column 0 to 700 nm at column 320, the ends of the default
    // region: 0.9375 nm per column.
    window->setCalibration(*dunel::measure::fitCalibration({{0, 400}, {320, 700}}, 1).calibration);
    // The plot is read below, so it has to show the new calibration now and not at some later
    // refresh.
    window->refreshNow();

    const QString file = dir.filePath(QStringLiteral("out.csv"));
    ASSERT_TRUE(window->exportCsv(file));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList metadata;
    QStringList rows;
    // The conditional yields one of the two lists itself, not a copy, so the line is appended to
    // the list chosen.
    for (const QString &line : lines)
        (line.startsWith(QLatin1Char('#')) ? metadata : rows) << line;
    // These are prefixes: the text behind the calibration's keys depends on the fit and on when
    // the test runs.
    for (const char *key : {"# program: dunel", "# device: Fake camera", "# node: /dev/video7", "# row: 120",
                            "# band: 1", "# columns: 0-320", "# channel: red", "# calibration: ",
                            "# calibration_made: 20"})
        EXPECT_TRUE(std::any_of(metadata.begin(), metadata.end(),
                                [key](const QString &m) { return m.startsWith(QString::fromUtf8(key)); }))
            << key << " missing from\n" << metadata.join(QLatin1Char('\n')).toStdString();
    // The store's entry behind the calibration: when and from what.
    EXPECT_TRUE(metadata.join(QLatin1Char('\n')).contains(QStringLiteral(" s) by the profile window's calibration dialog")))
        << metadata.join(QLatin1Char('\n')).toStdString();
    // An assertion, because front() must not be called on an empty list.
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.front(), QStringLiteral("column,wavelength_nm,raw,dark,reference,result"));
    const auto points = plotted(*window);
    // One row for each plotted point, less the column header. QCustomPlot keeps a graph's points
    // sorted by key, and the wavelength rises with the column, so point i is row i + 1.
    ASSERT_EQ(rows.size() - 1, static_cast<qsizetype>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QStringList fields = rows[static_cast<qsizetype>(i) + 1].split(QLatin1Char(','));
        ASSERT_EQ(fields.size(), 6) << rows[static_cast<qsizetype>(i) + 1].toStdString();
        // Index and column agree only because the default region starts at column 0.
        EXPECT_EQ(fields[0].toInt(), static_cast<int>(i));
        // The number went through text and is compared as a double, so the file has to carry
        // nearly all of its digits. Rounding to a few decimals would fail here.
        EXPECT_DOUBLE_EQ(fields[1].toDouble(), points[i].first) << "the plot's x is the wavelength";
        EXPECT_DOUBLE_EQ(fields[5].toDouble(), points[i].second) << "column " << i;
        EXPECT_EQ(fields[2].toDouble(), window->measured().raw[i]);
        EXPECT_TRUE(fields[4].isEmpty()) << "no reference held";
    }
}

TEST_F(ProfileWindowTest, PlotIsSavedAsPngAndSvg)
{
    ProfileWindow *window = open();
    fake->frame = noiseFrame(640, 480, 9);
    // Without a frame the plot would have no trace for the SVG check to find.
    tick();
    const QString png = dir.filePath(QStringLiteral("plot.png"));
    const QString svg = dir.filePath(QStringLiteral("plot.svg"));
    // The file name's extension picks the format; there is no other argument for it.
    ASSERT_TRUE(window->savePlot(png));
    ASSERT_TRUE(window->savePlot(svg));
    const QImage picture(png);
    EXPECT_EQ(picture.size(), window->plot()->size());
    QFile drawing(svg);
    ASSERT_TRUE(drawing.open(QIODevice::ReadOnly));
    const QByteArray text = drawing.readAll();
    EXPECT_TRUE(text.contains("<svg")) << "an SVG drawing";
    EXPECT_TRUE(text.contains("polyline") || text.contains("<path")) << "with the trace as lines";
    EXPECT_FALSE(QFile::exists(png + QStringLiteral(".part")));

    // A folder that does not exist: reported, nothing left behind.
    QSignalSpy failures(window, &ProfileWindow::failed);
    // A failure is told twice, by the false returned and by one failed signal. The count goes from
    // 1 to 2 with the export below, so neither call may signal twice or stay silent.
    EXPECT_FALSE(window->savePlot(dir.filePath(QStringLiteral("missing/plot.png"))));
    EXPECT_EQ(failures.count(), 1);
    EXPECT_FALSE(window->exportCsv(dir.filePath(QStringLiteral("missing/profile.csv"))));
    EXPECT_EQ(failures.count(), 2);
    // A name whose extension is neither: refused, not PNG under that name.
    const QString jpg = dir.filePath(QStringLiteral("plot.jpg"));
    EXPECT_FALSE(window->savePlot(jpg));
    EXPECT_FALSE(QFile::exists(jpg));
    // The signal's first argument is the message, and it has to name the endings that are
    // accepted.
    EXPECT_NE(failures.last().first().toString().indexOf(QStringLiteral(".png or .svg")), -1);

    // A FIFO is not replaced by a file.
    const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for writing waits until someone reads it, so the refusal has to come before
    // the file is opened, or the test would hang here.
    EXPECT_FALSE(window->savePlot(fifo));
    // A file renamed over the FIFO would leave a regular file under its name; stat shows which of
    // the two is there.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_NE(failures.last().first().toString().indexOf(QStringLiteral("not a regular file")), -1);

    // A write that fails (a file size limit stands in for a full disk):
    // the old file stays as it was, and the message says why.
    QFile old(png);
    // The bytes of the picture saved above, to compare with after the failed write. The file is
    // closed again because it is opened a second time below.
    const QByteArray before = [&] { old.open(QIODevice::ReadOnly); return old.readAll(); }();
    old.close();
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with an error, which is the case wanted here.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    struct rlimit small = limit;
    // Only the soft limit is lowered. A process without privileges may raise it again up to the
    // hard limit, but could not raise the hard limit itself.
    small.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Both results are kept and checked only after the limit is restored: the limit holds for the
    // whole process, so it would also cut short what the test program writes.
    const bool saved = window->savePlot(png);
    const bool exported = window->exportCsv(dir.filePath(QStringLiteral("profile.csv")));
    ::setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(exported);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), before);
    // The export failed last, so the message before it, at count − 2, is the picture's. The text
    // is the system's for a file over the limit.
    EXPECT_NE(failures.at(failures.count() - 2).first().toString().indexOf(QStringLiteral("File too large")), -1)
        << failures.at(failures.count() - 2).first().toString().toStdString();
    // The filter matches any name that contains plot.png, so a leftover with something added to
    // that name would make the count 2.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("plot.png")).size(), 1)
        << "a temporary file was left";
}

TEST_F(ProfileWindowTest, CalibrationIsKeptPerDeviceAndFrameSizeAndComesBackWithThem)
{
    // Degree 2 with three points: the curve is fixed by them, with none to spare.
    const auto fit = dunel::measure::fitCalibration({{10, 420}, {300, 600}, {600, 760}}, 2);
    ASSERT_TRUE(fit.calibration) << fit.error.toStdString();
    // This refers into fit, which lives to the end of the test, so it stays valid after the first
    // window is gone.
    const auto &calibration = *fit.calibration;
    {
        ProfileWindow *window = open();
        fake->frame = noiseFrame(640, 480, 5);
        tick();
        window->setCalibration(calibration);
        window->refreshNow();
        // Point 100 is column 100, as the default region starts at column 0.
        EXPECT_NEAR(plotted(*window)[100].first, calibration.wavelengthAt(100), 1e-9);

        // Same device, other size: a calibration maps columns to wavelengths, and at half the
        // width a column no longer sees the same place in the picture.
        fake->frame = noiseFrame(320, 240, 6);
        tick();
        EXPECT_FALSE(window->calibration()) << "another frame size has none";
        fake->frame = noiseFrame(640, 480, 7);
        tick();
        ASSERT_TRUE(window->calibration()) << "back at the calibrated size";
        window->close(); // deletes it
    }
    ProfileWindow *again = open();
    // Half of what a calibration is kept under is the frame size, so a frame has to arrive before
    // the window is asked for one.
    fake->frame = noiseFrame(640, 480, 8);
    tick();
    ASSERT_TRUE(again->calibration()) << "kept across windows";
    EXPECT_EQ(again->calibration()->points, calibration.points);
    again->close();

    auto other = std::make_unique<FakeSource>();
    // Only the name differs: the path and the 640×480 frame are those of the window before, so
    // nothing else can tell the two devices apart.
    other->name = QStringLiteral("Another camera");
    ProfileWindow *another = open(std::move(other));
    tick();
    EXPECT_FALSE(another->calibration()) << "another device has none";
}

TEST_F(ProfileWindowTest, RegionAndProcessingAreRestoredButNotFreeze)
{
    dunel::profile::ProfileRegion region;
    region.row = 33;
    region.band = 2;
    region.firstColumn = 5;
    region.lastColumn = 500;
    region.tilt = -0.0125;
    ProcessingOptions options;
    options.meanCount = 7;
    options.smoothing = 0.25;
    options.freeze = true;
    options.result = dunel::measure::ResultKind::Absorbance;
    {
        ProfileWindow *window = open();
        window->setRegion(region);
        window->setChannelChoice(ChannelChoice::Blue);
        window->setProcessing(options);
        // Closed before the next window opens, so that the second one can get these values only
        // from the settings file.
        window->close();
    }
    ProfileWindow *window = open();
    // Choosing a channel also sets the one in the region, so the expected region has to carry blue
    // although none was given above.
    region.channel = dunel::profile::Channel::Blue;
    EXPECT_EQ(window->region(), region);
    EXPECT_EQ(window->channelChoice(), ChannelChoice::Blue);
    // Freeze was on when the window closed; it is the one option expected to differ.
    options.freeze = false;
    EXPECT_EQ(window->processing(), options);
}

// A camera's controls that every openControls() reaches, as a session's do.
struct SharedControls : capture::ControlDevice {
    explicit SharedControls(FakeControlDevice &shared)
        : camera(shared)
    {}
    std::vector<capture::ControlInfo> controls() override { return camera.controls(); }
    std::vector<capture::MenuEntry> menu(std::uint32_t id) override { return camera.menu(id); }
    std::int64_t value(std::uint32_t id) override { return camera.value(id); }
    void setValue(std::uint32_t id, std::int64_t v) override { camera.setValue(id, v); }
    // A reference, not a copy: writes through one handle are seen by the next and by the test. The
    // fake has to outlive the calls made through it.
    FakeControlDevice &camera;
};

// FakeSource hands its device out once and throws after that. Here each call makes a new handle to
// the same camera, so a window can open the controls to save a preset and again to apply it.
struct SourceWithControls : FakeSource {
    explicit SourceWithControls(FakeControlDevice &shared)
        : camera(shared)
    {}
    std::unique_ptr<capture::ControlDevice> openControls() override { return std::make_unique<SharedControls>(camera); }
    FakeControlDevice &camera;
};

// Auto-exposure (a menu) gates the exposure time, as on a webcam.
FakeControlDevice webcamControls()
{
    capture::ControlInfo automatic;
    automatic.id = V4L2_CID_EXPOSURE_AUTO;
    automatic.type = capture::ControlType::Menu;
    automatic.name = QStringLiteral("Auto Exposure");
    // Marks a control whose write changes the state of others, here whether the exposure time is
    // active.
    automatic.updatesOthers = true;
    capture::ControlInfo exposure;
    exposure.id = V4L2_CID_EXPOSURE_ABSOLUTE;
    exposure.name = QStringLiteral("Exposure Time, Absolute");
    exposure.minimum = 3;
    exposure.maximum = 2047;
    capture::ControlInfo gain;
    gain.id = V4L2_CID_GAIN;
    gain.name = QStringLiteral("Gain");
    gain.maximum = 255;
    // The camera starts in manual mode with exposure 300 and gain 77, the values a preset saved at
    // once has to bring back.
    FakeControlDevice camera({{automatic, V4L2_EXPOSURE_MANUAL,
                               {{V4L2_EXPOSURE_MANUAL, QStringLiteral("Manual Mode")},
                                {V4L2_EXPOSURE_APERTURE_PRIORITY, QStringLiteral("Aperture Priority Mode")}}},
                              {exposure, 300, {}},
                              {gain, 77, {}}});
    // The device comes in as a parameter instead of being captured, so the function still acts on
    // the right camera after this local one is returned by value. Any mode but manual makes the
    // exposure time inactive.
    camera.onWrite = [](FakeControlDevice &d, std::uint32_t id, std::int64_t value) {
        if (id == V4L2_CID_EXPOSURE_AUTO)
            d.at(V4L2_CID_EXPOSURE_ABSOLUTE).info.inactive = value != V4L2_EXPOSURE_MANUAL;
    };
    return camera;
}

TEST_F(ProfileWindowTest, APresetKeepsTheControlsAndTheRegionPerDeviceAndBringsBothBack)
{
    FakeControlDevice camera = webcamControls();
    ProfileWindow *window = open(std::make_unique<SourceWithControls>(camera));
    for (const char *action : {"savePreset", "applyPreset"})
        EXPECT_TRUE(window->findChild<QAction *>(QString::fromLatin1(action))) << action;
    dunel::profile::ProfileRegion region;
    region.row = 300;
    region.band = 3;
    region.firstColumn = 40;
    region.lastColumn = 600;
    window->setRegion(region);
    // An empty optional means success; otherwise it holds the text of the error.
    ASSERT_EQ(window->savePreset(QStringLiteral("mercury line")), std::nullopt);
    const dunel::profile::ProfileRegion kept = window->region();

    // The camera back at its automatic (the exposure time inactive), another
    // gain and another region: the preset turns the automatic off first.
    camera.setValue(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY);
    camera.setValue(V4L2_CID_GAIN, 10);
    // Set directly and not through setValue, as a camera in automatic mode changes the exposure by
    // itself. 156 differs from the saved 300, so a preset that skips the exposure would show.
    camera.at(V4L2_CID_EXPOSURE_ABSOLUTE).value = 156;
    // Forget the test's own writes, so that the first one recorded below is the preset's.
    camera.writes.clear();
    dunel::profile::ProfileRegion elsewhere = region;
    elsewhere.row = 20;
    window->setRegion(elsewhere);
    ASSERT_EQ(window->applyPreset(QStringLiteral("mercury line")), std::nullopt);
    ASSERT_FALSE(camera.writes.empty());
    // The order matters: the exposure time is inactive until the mode is manual again, so the mode
    // has to be written before it.
    EXPECT_EQ(camera.writes.front(), (FakeControlDevice::Write{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL}));
    EXPECT_EQ(camera.at(V4L2_CID_EXPOSURE_ABSOLUTE).value, 300);
    EXPECT_EQ(camera.at(V4L2_CID_GAIN).value, 77);
    EXPECT_EQ(window->region(), kept);

    const auto unknown = window->applyPreset(QStringLiteral("sodium"));
    ASSERT_TRUE(unknown);
    // The message has to name the preset that was not found.
    EXPECT_TRUE(unknown->contains(QStringLiteral("sodium"))) << unknown->toStdString();
    window->close();

    // Kept for this device only, and across windows.
    FakeControlDevice other = webcamControls();
    auto source = std::make_unique<SourceWithControls>(other);
    // The controls are the same as the first camera's, so only the name keeps its preset from
    // being found here.
    source->name = QStringLiteral("Another camera");
    ProfileWindow *another = open(std::move(source));
    // True means an error text came back: this device has no such preset.
    EXPECT_TRUE(another->applyPreset(QStringLiteral("mercury line")));
    another->close();
    // A new window on the first device, whose name is the default one again, finds the preset
    // after both earlier windows were closed.
    EXPECT_EQ(open(std::make_unique<SourceWithControls>(camera))->applyPreset(QStringLiteral("mercury line")), std::nullopt);
}

} // namespace
