// The whole program in-process on cameras whose picture the test writes
// itself: two v4l2loopback nodes in the test VM (tests/vm, --loopback), one
// fed MJPEG at 1280×720, one fed a still picture as YUY2. What reaches the
// clipboard, Form2 and the plot is compared with that picture, so these tests
// check the program against a known input, not against itself.

#include "device/device_list.h"
#include "frames/frame_image.h"
#include "handles/gst_ptr.h"
#include "classic/row_profile.h"

#include "fixtures/capture_wait.h"
#include "fixtures/scripted_video_cap.h"
#include "vm/camera_vm_fixture.h"
#include "vm/loopback_writer.h"
#include "vm/picture_difference.h"

#include <QComboBox>
#include <QPainter>
#include <QPushButton>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

namespace {

// As vm-run's --loopback sets them up (tests/vm/CMakeLists.txt).
const QString mjpegNode = QStringLiteral("/dev/video10");
const QString mjpegName = QStringLiteral("Dunel MJPEG");
const QString stillNode = QStringLiteral("/dev/video11");

// Smooth ramps in every channel, differing per channel (a swapped red and
// blue shows at once), and a grey chequerboard whose sharp edges show a
// shifted or scaled frame. The edges are in brightness only: JPEG keeps
// colour at half resolution, and decoders fill it in each their own way.
QImage mjpegPicture()
{
    QImage picture(1280, 720, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 255 / 1279, y * 255 / 719, 255 - (x + y) * 255 / 1998));
    QPainter painter(&picture);
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 20; ++column)
            painter.fillRect(320 + column * 32, 200 + row * 32, 32, 32, (row + column) % 2 ? QColor(40, 40, 40)
                                                                                         : QColor(210, 210, 210));
    return picture;
}

// Row 120's red climbs and falls three levels per column between 40 and
// 255; every other row is its mirror image, so a profile read from any row
// but 120 is upside down. Green and blue follow red at fixed distances: only
// the brightness changes along a row, and YUY2 keeps brightness for every
// pixel but colour only for every pair, and interpolates that.
int stillRed(int x, int y)
{
    const int wave = std::abs((x * 3) % 430 - 215);
    return 40 + (y == dunel::classic::profileRow ? wave : 215 - wave);
}

QImage stillPicture()
{
    QImage picture(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int red = stillRed(x, y);
            picture.setPixel(x, y, qRgb(red, red - 40, red - 20));
        }
    return picture;
}

// A JPEG as the program showed it before it decoded frames itself: GStreamer's
// decoder and converter, which repeat the chroma samples instead of
// smoothing them as other decoders do.
QImage decodedByGStreamer(const QByteArray &jpeg)
{
    using namespace dunel::capture;
    const std::string description =
        "appsrc name=in caps=image/jpeg ! jpegdec ! videoconvert ! video/x-raw,format=BGRx ! appsink name=out";
    GError *rawError = nullptr;
    const GstElementPtr pipeline(gst_parse_launch(description.c_str(), &rawError), HasRef);
    const GErrorPtr parseError(rawError);
    if (!pipeline || parseError)
        return {};
    const GstElementPtr in(gst_bin_get_by_name(GST_BIN(pipeline.get()), "in"), HasRef);
    const GstElementPtr out(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"), HasRef);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    // push_buffer takes the buffer over.
    gst_app_src_push_buffer(GST_APP_SRC(in.get()),
                            gst_buffer_new_memdup(jpeg.constData(), static_cast<gsize>(jpeg.size())));
    gst_app_src_end_of_stream(GST_APP_SRC(in.get()));
    GstSamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(out.get()), 10 * GST_SECOND), HasRef);
    QImage image = imageFromSample(std::move(sample)).copy();
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return image;
}

// The formats the node enumerates, as (fourcc, width, height, fps) words.
std::vector<std::string> enumeratedModes(const QString &node)
{
    std::vector<std::string> modes;
    const CameraNode device(node);
    if (!device.isOpen())
        return modes;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; device.ioctl(VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0;
             device.ioctl(VIDIOC_ENUM_FRAMESIZES, &size) == 0 && size.type == V4L2_FRMSIZE_TYPE_DISCRETE;
             ++size.index) {
            v4l2_frmivalenum interval{};
            interval.pixel_format = desc.pixelformat;
            interval.width = size.discrete.width;
            interval.height = size.discrete.height;
            for (interval.index = 0; device.ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0
                 && interval.type == V4L2_FRMIVAL_TYPE_DISCRETE;
                 ++interval.index) {
                const char *media = desc.pixelformat == V4L2_PIX_FMT_JPEG || desc.pixelformat == V4L2_PIX_FMT_MJPEG
                    ? "image/jpeg"
                    : "video/x-raw";
                modes.push_back(std::string(media) + " " + std::to_string(size.discrete.width) + "x"
                                + std::to_string(size.discrete.height) + " "
                                + std::to_string(interval.discrete.denominator / interval.discrete.numerator) + " fps");
            }
        }
    }
    std::sort(modes.begin(), modes.end());
    return modes;
}

std::string describe(const VideoFormat &f)
{
    return f.media.toStdString() + " " + std::to_string(f.width) + "x" + std::to_string(f.height) + " "
        + std::to_string(f.rateNumerator / std::max(1, f.rateDenominator)) + " fps";
}

using LoopbackCamera = ProgramFixture;

TEST_F(LoopbackCamera, MjpegCameraIsListedStartsOnItsOnlyFormatAndItsFramesAreTheWrittenPictures)
{
    const QImage picture = mjpegPicture();
    const LoopbackWriter writer(mjpegNode, picture, LoopbackWriter::Encoding::Jpeg);
    ASSERT_TRUE(writer.ready()) << writer.error();

    // The device monitor lists it by its card name; the still node has no
    // writer, so it is no capture device and stays off the list.
    const auto devices = dunel::capture::listCaptureDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front().displayName, mjpegName);
    EXPECT_EQ(devices.front().path, mjpegNode);

    auto owned = std::make_unique<ScriptedVideoCap>(SourceChoice::fromText(QString()));
    ScriptedVideoCap *cap = owned.get();
    auto form1 = openWindow(std::move(owned));
    ASSERT_EQ(form1->Combo1->count(), 1);
    EXPECT_EQ(form1->Combo1->currentText(), mjpegName);

    // It offers JPEG only, so it starts on JPEG, here its one size.
    ASSERT_TRUE(waitUntil([&] { return cap->presentedFrames() >= 3; }, 15s)) << firstReport(reports).toStdString();
    const auto format = cap->currentFormat();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->media, QStringLiteral("image/jpeg"));
    EXPECT_EQ(format->width, 1280);
    EXPECT_EQ(format->height, 720);

    // The format dialog offers what the device enumerates, and opens on the
    // format in use.
    form1->Command1->click();
    ASSERT_EQ(cap->dialogsRun, 1);
    std::vector<std::string> listed;
    for (const VideoFormat &f : cap->offered)
        listed.push_back(describe(f));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, enumeratedModes(mjpegNode));
    ASSERT_GE(cap->offeredIndex, 0);
    EXPECT_EQ(cap->offered[static_cast<std::size_t>(cap->offeredIndex)], *format);

    tick(*form1);
    const QImage frame = clipboardImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(frame.size(), picture.size()) << firstReport(reports).toStdString();
    EXPECT_EQ(FrameWindow::existing()->picture().convertToFormat(QImage::Format_RGB32), frame);

    // The same JPEG decoded outside the program, by the pipeline that
    // decoded every frame before: apart from rounding, the very picture.
    const QImage reference = decodedByGStreamer(writer.writtenJpeg());
    ASSERT_EQ(reference.size(), picture.size());
    const PictureDifference fromReference = comparePictures(frame, reference);
    const PictureDifference fromPicture = comparePictures(frame, picture);
    std::cout << "frame vs the JPEG decoded by jpegdec ! videoconvert: mean " << fromReference.mean << ", 99.9% within "
              << fromReference.within999 << ", worst " << fromReference.worst << "; vs the picture before encoding: mean "
              << fromPicture.mean << ", worst " << fromPicture.worst << '\n';
    // Measured: mean 1.2, worst 3. A shifted, scaled, stale or colour-swapped
    // frame is off by tens of levels nearly everywhere.
    EXPECT_LT(fromReference.mean, 2.0);
    EXPECT_LE(fromReference.within999, 6);
    EXPECT_LT(fromPicture.mean, 4.0);
    EXPECT_EQ(reports.count(), 0) << firstReport(reports).toStdString();
}

TEST_F(LoopbackCamera, StillPictureWrittenAsYuy2IsProfiledExactlyEndToEnd)
{
    const QImage picture = stillPicture();
    const LoopbackWriter writer(stillNode, picture, LoopbackWriter::Encoding::Yuy2);
    ASSERT_TRUE(writer.ready()) << writer.error();

    auto form1 = openWindow(std::make_unique<GstVideoCap>(SourceChoice::fromText(stillNode)));
    tick(*form1);
    const QImage frame = clipboardImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(frame.size(), picture.size()) << firstReport(reports).toStdString();

    // The camera's YUY2 is rounded from the exact BT.601 equations, so an
    // exact reading is within 1 level (measured: 1; GStreamer's videoconvert
    // read it 3 to 4 levels dark). A wrong row reads up to 215 levels off.
    constexpr int rounding = 2;
    using dunel::classic::plotBase;
    using dunel::classic::profileColumns;
    using dunel::classic::profileRow;
    int worst = 0;
    for (int x = 0; x < frame.width(); ++x) {
        const int off = std::abs(qRed(frame.pixel(x, profileRow)) - stillRed(x, profileRow));
        worst = std::max(worst, off);
        EXPECT_LE(off, rounding) << "frame column " << x;
    }
    std::cout << "row 120 of the frame: red within " << worst << " of the picture's\n";

    // The plot in Form1 traces that row: column x is red at 280 − red(x).
    const QImage plot = shownPlot(*form1);
    for (int x = 0; x < profileColumns; ++x) {
        const int expected = plotBase - stillRed(x, profileRow);
        bool traced = false;
        for (int y = std::max(0, expected - rounding); y <= std::min(plot.height() - 1, expected + rounding); ++y)
            traced = traced || plot.pixel(x, y) == qRgb(255, 0, 0);
        EXPECT_TRUE(traced) << "plot column " << x << " not red near y = " << expected;
    }
    EXPECT_EQ(reports.count(), 0) << firstReport(reports).toStdString();
}

} // namespace
