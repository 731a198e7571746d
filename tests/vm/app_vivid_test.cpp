// The whole program in-process (main window, cycle, capture component)
// against real V4L2 cameras: three capture-only vivid instances inside the
// test VM (tests/vm). What the device reports is read straight from its
// ioctls, so these tests compare the program with the driver, not with
// itself. On a machine without video nodes every test skips. Here: the
// driver list, the cycle and the formats; app_vivid_device_test.cpp has the
// device's controls and the device going wrong.

#include "device/device_list.h"

#include "fixtures/capture_wait.h"
#include "fixtures/scripted_video_cap.h"
#include "vm/app_on_vivid.h"

#include <QComboBox>
#include <QPushButton>

#include <iostream>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

namespace {

constexpr std::int32_t patternColourBars = 0; // "75% Colorbar"
constexpr std::int32_t patternRed = 7;        // "100% Red"
constexpr std::int32_t patternBlue = 9;       // "100% Blue"

// ---- 1. the driver list ------------------------------------------------------

TEST_F(AppOnVivid, ThreeCaptureOnlyInstancesAreListedInNodeOrderAndTheWindowStartsOnTheFirst)
{
    const QString nodes[] = {QStringLiteral("/dev/video0"), QStringLiteral("/dev/video1"),
                             QStringLiteral("/dev/video2")};
    for (const QString &node : nodes)
        ASSERT_TRUE(QFile::exists(node)) << node.toStdString()
                                         << " missing: vivid was loaded with " << vividParameters();
    ASSERT_FALSE(QFile::exists(QStringLiteral("/dev/video3"))) << "more nodes than three capture-only instances";
    SKIP_WITHOUT_UDEV();

    QStringList cards;
    for (const QString &node : nodes) {
        const CameraNode device(node);
        ASSERT_TRUE(device.isOpen()) << node.toStdString() << ": " << device.openError();
        const auto caps = device.capability();
        ASSERT_TRUE(caps) << node.toStdString() << " does not answer VIDIOC_QUERYCAP";
        EXPECT_TRUE(caps->device_caps & V4L2_CAP_VIDEO_CAPTURE) << node.toStdString();
        cards << QString::fromUtf8(reinterpret_cast<const char *>(caps->card));
    }

    // vivid names every instance alike, so the order shows in the node paths.
    const auto devices = dunel::capture::listCaptureDevices();
    ASSERT_EQ(devices.size(), 3u);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].path, nodes[i]) << "entry " << i;
        EXPECT_EQ(devices[i].displayName, cards[static_cast<qsizetype>(i)]) << "entry " << i;
    }

    {
        GstVideoCap cap(SourceChoice::defaultDevice());
        ASSERT_EQ(cap.driverCount(), 3);
        for (std::int16_t i = 0; i < 3; ++i)
            EXPECT_EQ(cap.driverName(i), cards[i]) << "driver " << i;
    }

    // The other two instances show flat colours, so the picture tells which
    // node the default source opened.
    setDeviceControl(nodes[1], vividTestPattern, patternRed);
    setDeviceControl(nodes[2], vividTestPattern, patternBlue);
    auto form1 = openWindow(std::make_unique<GstVideoCap>(SourceChoice::fromText(QString())));
    ASSERT_EQ(form1->Combo1->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(form1->Combo1->itemText(i), cards[i]) << "Combo1 entry " << i;
    EXPECT_EQ(form1->Combo1->currentIndex(), 0);
    EXPECT_EQ(form1->Combo1->currentText(), cards[0]);

    tick(*form1);
    const QImage frame = clipboardImage();
    ASSERT_FALSE(frame.isNull()) << firstReport(reports).toStdString();
    EXPECT_GT(expectColourBarsInRow(frame, frame.width()), frame.width() / 2) << "not /dev/video0's picture";
    form1.reset();
    setDeviceControl(nodes[1], vividTestPattern, patternColourBars);
    setDeviceControl(nodes[2], vividTestPattern, patternColourBars);
    EXPECT_EQ(reports.count(), 0) << firstReport(reports).toStdString();
}

// ---- 2. the cycle on the camera ---------------------------------------------

TEST_F(AppOnVivid, CycleCarriesTheCameraPictureToClipboardFormTwoAndPlot)
{
    auto owned = std::make_unique<GstVideoCap>(SourceChoice::fromText(camera));
    GstVideoCap *cap = owned.get();
    auto form1 = openWindow(std::move(owned));

    // The preview runs on its own, before any tick.
    ASSERT_TRUE(waitUntil([&] { return cap->presentedFrames() >= 2; }, 10s)) << firstReport(reports).toStdString();
    const auto presented = cap->presentedFrames();
    EXPECT_TRUE(waitUntil([&] { return cap->presentedFrames() >= presented + 3; }, 10s));

    tick(*form1);
    const QImage frame = clipboardImage();
    ASSERT_FALSE(frame.isNull()) << firstReport(reports).toStdString();
    const auto format = cap->currentFormat();
    ASSERT_TRUE(format);
    EXPECT_EQ(frame.size(), QSize(format->width, format->height));
    ASSERT_GE(frame.width(), dunel::classic::profileColumns);
    ASSERT_GT(frame.height(), dunel::classic::profileRow);
    EXPECT_EQ(FrameWindow::existing()->picture(), frame);
    EXPECT_TRUE(FrameWindow::existing()->isVisible());

    EXPECT_GT(expectColourBarsInRow(frame, dunel::classic::profileColumns), 250);
    expectPlotTracesRow(shownPlot(*form1), frame);

    // The next tick takes a newer frame (vivid's counters differ per frame).
    const auto received = cap->receivedFrames();
    ASSERT_TRUE(waitUntil([&] { return cap->receivedFrames() > received + 1; }, 10s));
    tick(*form1);
    EXPECT_NE(clipboardImage(), frame);
    EXPECT_EQ(reports.count(), 0) << firstReport(reports).toStdString();
}

// Frames stay in the camera's format until used, so every raw format the
// program lists must convert right: for each, the preview shows frames and
// a tick carries the bars to the clipboard, Form2 and the plot.
TEST_F(AppOnVivid, CycleAndPreviewWorkInEveryRawFormatTheProgramLists)
{
    auto owned = std::make_unique<GstVideoCap>(SourceChoice::fromText(camera));
    GstVideoCap *cap = owned.get();
    auto form1 = openWindow(std::move(owned));
    ASSERT_TRUE(waitUntil([&] { return cap->presentedFrames() >= 1; }, 10s)) << firstReport(reports).toStdString();

    // Per pixel format the smallest size that holds the sampled row and
    // columns, at its fastest rate (the list is in that order). BGR15 is left
    // out: v4l2src 1.22 gives that name to a V4L2 layout whose bits differ,
    // so its colours come out wrong through GStreamer's own converter, as
    // they did before frames were kept as delivered.
    std::map<QString, VideoFormat> chosen;
    for (const VideoFormat &f : cap->formats())
        if (f.media == QLatin1String("video/x-raw") && f.width >= dunel::classic::profileColumns
            && f.height > dunel::classic::profileRow && !chosen.count(f.pixelFormat)
            && f.pixelFormat != QLatin1String("BGR15"))
            chosen.emplace(f.pixelFormat, f);
    ASSERT_GE(chosen.size(), 8u);
    for (const auto &[pixel, format] : chosen) {
        SCOPED_TRACE(pixel.toStdString());
        ASSERT_TRUE(cap->applyFormat(format)) << firstReport(reports).toStdString();
        const auto presented = cap->presentedFrames();
        EXPECT_TRUE(waitUntil([&] { return cap->presentedFrames() >= presented + 2; }, 10s));

        tick(*form1);
        const QImage frame = clipboardImage();
        ASSERT_EQ(frame.size(), QSize(format.width, format.height));
        EXPECT_EQ(FrameWindow::existing()->picture(), frame);
        // Grey formats carry the bars' brightness only.
        if (!pixel.startsWith(QLatin1String("GRAY"))) {
            EXPECT_GT(expectColourBarsInRow(frame, dunel::classic::profileColumns), 250);
        }
        expectPlotTracesRow(shownPlot(*form1), frame);
    }
    std::cout << chosen.size() << " raw pixel formats cycled and previewed\n";
    EXPECT_EQ(reports.count(), 0) << firstReport(reports).toStdString();
}

// ---- 3. formats ---------------------------------------------------------------

// V4L2 pixel formats and the GStreamer names v4l2src gives them, for the
// uncompressed formats whose mapping is one to one. The RGB formats with an
// alpha or padding byte are left out: V4L2 has several spellings of each
// that GStreamer folds together. VYUY is left out too: v4l2src 1.22 does not
// take it.
const std::map<std::uint32_t, const char *> gstNames = {
    {V4L2_PIX_FMT_YUYV, "YUY2"},    {V4L2_PIX_FMT_UYVY, "UYVY"},   {V4L2_PIX_FMT_YVYU, "YVYU"},
    {V4L2_PIX_FMT_NV12, "NV12"},    {V4L2_PIX_FMT_NV21, "NV21"},   {V4L2_PIX_FMT_NV16, "NV16"},
    {V4L2_PIX_FMT_NV61, "NV61"},    {V4L2_PIX_FMT_NV24, "NV24"},   {V4L2_PIX_FMT_YUV420, "I420"},
    {V4L2_PIX_FMT_YVU420, "YV12"},  {V4L2_PIX_FMT_YUV422P, "Y42B"}, {V4L2_PIX_FMT_GREY, "GRAY8"},
    {V4L2_PIX_FMT_RGB24, "RGB"},    {V4L2_PIX_FMT_BGR24, "BGR"},
};

using Mode = std::tuple<QString, int, int, int, int>; // pixel format, width, height, fps as a reduced fraction

std::string describe(const Mode &m)
{
    const auto &[pixel, w, h, num, den] = m;
    return pixel.toStdString() + " " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(num) + "/"
        + std::to_string(den);
}

struct Enumerated {
    std::set<Mode> modes;
    std::set<QString> pixelFormats;
    bool onlyDiscrete = true;
};

// Every (format, size, rate) the node enumerates, for the formats in gstNames.
Enumerated enumerate(const CameraNode &node)
{
    Enumerated out;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; node.ioctl(VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        const auto name = gstNames.find(desc.pixelformat);
        if (name == gstNames.end() || (desc.flags & V4L2_FMT_FLAG_EMULATED))
            continue;
        const QString pixel = QString::fromLatin1(name->second);
        out.pixelFormats.insert(pixel);
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; node.ioctl(VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
                out.onlyDiscrete = false;
                break;
            }
            v4l2_frmivalenum interval{};
            interval.pixel_format = desc.pixelformat;
            interval.width = size.discrete.width;
            interval.height = size.discrete.height;
            for (interval.index = 0; node.ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0;
                 ++interval.index) {
                if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
                    out.onlyDiscrete = false;
                    break;
                }
                // A frame interval of n/d seconds is d/n frames per second.
                const auto n = static_cast<int>(interval.discrete.numerator);
                const auto d = static_cast<int>(interval.discrete.denominator);
                const int g = std::gcd(n, d);
                out.modes.emplace(pixel, static_cast<int>(size.discrete.width), static_cast<int>(size.discrete.height),
                                  d / g, n / g);
            }
        }
    }
    return out;
}

TEST_F(AppOnVivid, FormatListIsWhatTheDeviceEnumerates)
{
    const CameraNode node(camera);
    ASSERT_TRUE(node.isOpen()) << node.openError();
    const Enumerated device = enumerate(node);
    if (!device.onlyDiscrete)
        GTEST_SKIP() << "the device enumerates stepwise sizes or rates; the dialog lists a selection of those, "
                        "which this comparison does not model";
    // Not a comparison of two empty sets: vivid offers most of the table.
    ASSERT_GE(device.pixelFormats.size(), 8u);
    ASSERT_TRUE(device.pixelFormats.count(QStringLiteral("YUY2")));

    GstVideoCap cap(SourceChoice::fromText(camera));
    std::set<Mode> listed;
    for (const VideoFormat &f : cap.formats())
        if (f.media == QLatin1String("video/x-raw") && device.pixelFormats.count(f.pixelFormat))
            listed.emplace(f.pixelFormat, f.width, f.height, f.rateNumerator, f.rateDenominator);

    std::cout << device.pixelFormats.size() << " pixel formats, " << device.modes.size()
              << " (format, size, rate) modes compared\n";
    for (const Mode &m : device.modes)
        EXPECT_TRUE(listed.count(m)) << "the device offers " << describe(m) << ", the format list does not";
    for (const Mode &m : listed)
        EXPECT_TRUE(device.modes.count(m)) << "the format list offers " << describe(m) << ", the device does not";
    EXPECT_EQ(reports.count(), 0);
}

TEST_F(AppOnVivid, FormatChosenInTheDialogIsTheSizeOfTheNextTick)
{
    auto owned = std::make_unique<ScriptedVideoCap>(SourceChoice::fromText(camera));
    ScriptedVideoCap *cap = owned.get();
    // The smallest YUY2 size, at its fastest rate.
    cap->choose = [](const VideoFormats &formats) -> std::optional<VideoFormat> {
        std::optional<VideoFormat> best;
        for (const VideoFormat &f : formats)
            if (f.pixelFormat == QLatin1String("YUY2") && f.width == 320 && f.height == 180
                && (!best || f.rateNumerator * best->rateDenominator > best->rateNumerator * f.rateDenominator))
                best = f;
        return best;
    };
    auto form1 = openWindow(std::move(owned));
    tick(*form1);
    const auto before = cap->currentFormat();
    ASSERT_TRUE(before);
    ASSERT_EQ(clipboardImage().size(), QSize(before->width, before->height));

    form1->Command1->click();
    ASSERT_EQ(cap->dialogsRun, 1);
    // The dialog opened on the format in use.
    ASSERT_GE(cap->offeredIndex, 0);
    EXPECT_EQ(cap->offered[static_cast<std::size_t>(cap->offeredIndex)], *before);

    tick(*form1);
    const QImage frame = clipboardImage();
    ASSERT_EQ(frame.size(), QSize(320, 180)) << firstReport(reports).toStdString();
    const auto after = cap->currentFormat();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->width, 320);
    EXPECT_EQ(after->height, 180);
    EXPECT_EQ(after->rateNumerator, 60);
    EXPECT_EQ(FrameWindow::existing()->picture(), frame);
    // The bars are 40 columns wide now, and column 320 lies beyond the frame.
    EXPECT_GT(expectColourBarsInRow(frame, frame.width()), 250);
    expectPlotTracesRow(shownPlot(*form1), frame);
    EXPECT_EQ(reports.count(), 0) << firstReport(reports).toStdString();
}

} // namespace
