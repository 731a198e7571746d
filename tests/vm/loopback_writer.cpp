#include "vm/loopback_writer.h"

#include "device/gst_runtime.h"

#include <QBuffer>

#include <gst/app/gstappsrc.h>

#include <linux/videodev2.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <thread>

using dunel::capture::GCharPtr;
using dunel::capture::GErrorPtr;
using dunel::capture::GstBusPtr;
using dunel::capture::GstCapsPtr;
using dunel::capture::GstElementPtr;
using dunel::capture::GstMessagePtr;
using dunel::capture::HasRef;

namespace {

bool isCaptureNode(const QString &node)
{
    const int fd = ::open(node.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_capability caps{};
    int result;
    do {
        result = ::ioctl(fd, VIDIOC_QUERYCAP, &caps);
    } while (result < 0 && errno == EINTR);
    ::close(fd);
    return result == 0 && (caps.device_caps & V4L2_CAP_VIDEO_CAPTURE);
}

} // namespace

QByteArray yuy2FromPicture(const QImage &picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const auto clamp = [](double v) { return static_cast<char>(std::clamp(static_cast<int>(std::lround(v)), 0, 255)); };
    QByteArray out;
    out.reserve(rgb.width() * rgb.height() * 2);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x + 1 < rgb.width(); x += 2) {
            double luma[2], cb = 0, cr = 0;
            for (int i = 0; i < 2; ++i) {
                const QRgb p = rgb.pixel(x + i, y);
                const double r = qRed(p), g = qGreen(p), b = qBlue(p);
                luma[i] = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
                cb += (128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255) / 2;
                cr += (128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255) / 2;
            }
            out.append(clamp(luma[0])).append(clamp(cb)).append(clamp(luma[1])).append(clamp(cr));
        }
    return out;
}

LoopbackWriter::LoopbackWriter(const QString &node, const QImage &picture, Encoding encoding, int fps)
    : fps_(fps)
{
    dunel::capture::initGStreamer();
    GstCapsPtr caps;
    QByteArray bytes;
    if (encoding == Encoding::Jpeg) {
        QBuffer out(&jpeg_);
        out.open(QIODevice::WriteOnly);
        picture.save(&out, "JPEG", 90);
        bytes = jpeg_;
        // What jpegenc would say of it: v4l2sink takes JPEG only with the
        // whole description (a baseline JPEG, progressive, square pixels).
        caps.reset(gst_caps_new_simple("image/jpeg", "parsed", G_TYPE_BOOLEAN, TRUE, "sof-marker", G_TYPE_INT, 0,
                                       "width", G_TYPE_INT, picture.width(), "height", G_TYPE_INT, picture.height(),
                                       "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, "framerate", GST_TYPE_FRACTION,
                                       fps, 1, "interlace-mode", G_TYPE_STRING, "progressive", "colorimetry",
                                       G_TYPE_STRING, "2:4:7:1", nullptr),
                   HasRef);
    } else {
        bytes = yuy2FromPicture(picture);
        // BT.601 in V4L2's sRGB colour space, as USB cameras report it.
        caps.reset(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "YUY2", "width", G_TYPE_INT,
                                       picture.width(), "height", G_TYPE_INT, picture.height(), "framerate",
                                       GST_TYPE_FRACTION, fps, 1, "colorimetry", G_TYPE_STRING, "2:4:7:1",
                                       "interlace-mode", G_TYPE_STRING, "progressive", "pixel-aspect-ratio",
                                       GST_TYPE_FRACTION, 1, 1, nullptr),
                   HasRef);
    }
    frame_.reset(gst_buffer_new_memdup(bytes.constData(), static_cast<gsize>(bytes.size())), HasRef);

    // The source hands out the same frame with ever later times; identity
    // paces them to the clock. v4l2sink must not wait on the clock as well,
    // or it drops every frame as late.
    const std::string description =
        "appsrc name=picture format=time ! identity sync=true ! v4l2sink device=" + node.toStdString() + " sync=false";
    GError *rawError = nullptr;
    pipeline_.reset(gst_parse_launch(description.c_str(), &rawError), HasRef);
    const GErrorPtr parseError(rawError);
    if (!pipeline_ || parseError) {
        error_ = "cannot build the writer \"" + description + "\": " + (parseError ? parseError->message : "?");
        return;
    }
    const GstElementPtr source(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "picture"), HasRef);
    g_object_set(source.get(), "caps", caps.get(), nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &LoopbackWriter::onNeedData;
    gst_app_src_set_callbacks(GST_APP_SRC(source.get()), &callbacks, this, nullptr);

    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        error_ = "the writer on " + node.toStdString() + " does not start";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const GstBusPtr bus(gst_element_get_bus(pipeline_.get()), HasRef);
    while (!isCaptureNode(node)) {
        if (GstMessagePtr message{gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR), HasRef}) {
            GError *raw = nullptr;
            gchar *debug = nullptr;
            gst_message_parse_error(message.get(), &raw, &debug);
            const GErrorPtr failure(raw);
            const GCharPtr details(debug);
            error_ = "the writer on " + node.toStdString() + " failed: " + failure->message + " ("
                + (details ? details.get() : "") + ")";
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error_ = node.toStdString() + " did not become a capture device within 10 s of its writer's start";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

LoopbackWriter::~LoopbackWriter()
{
    if (pipeline_)
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

void LoopbackWriter::onNeedData(GstAppSrc *source, guint, gpointer self)
{
    auto *writer = static_cast<LoopbackWriter *>(self);
    // A new buffer header on the same memory: only the times differ.
    dunel::capture::GstBufferPtr frame(gst_buffer_copy(writer->frame_.get()), HasRef);
    GST_BUFFER_PTS(frame.get()) =
        gst_util_uint64_scale(writer->written_, GST_SECOND, static_cast<guint64>(writer->fps_));
    GST_BUFFER_DURATION(frame.get()) = gst_util_uint64_scale(1, GST_SECOND, static_cast<guint64>(writer->fps_));
    ++writer->written_;
    gst_app_src_push_buffer(source, frame.release()); // takes the buffer
}

QByteArray LoopbackWriter::writtenJpeg() const
{
    return jpeg_;
}
