#include "frames/frame_image.h"

#include "handles/gst_mapping.h"

#include <gst/video/video.h>

#include <cstring>
#include <memory>

namespace dunel::capture {

namespace {

void releaseShownFrame(void *frame)
{
    delete static_cast<MappedVideoFrame *>(frame);
}

} // namespace

const char *appSinkPixelFormat()
{
    return G_BYTE_ORDER == G_LITTLE_ENDIAN ? "BGRx" : "xRGB";
}

QImage imageFromSample(GstSamplePtr sample)
{
    if (!sample)
        return {};
    GstBuffer *buffer = gst_sample_get_buffer(sample.get());
    GstCaps *caps = gst_sample_get_caps(sample.get());
    GstVideoInfo info;
    if (!buffer || !caps || !gst_video_info_from_caps(&info, caps))
        return {};
    if (std::strcmp(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)), appSinkPixelFormat()) != 0)
        return {};

    // Mapped as a video frame, which honours a video meta, so a source that
    // pads its rows is read with its real stride. The mapping holds the
    // buffer for as long as the image (or a copy sharing its pixels) lives.
    auto shown = std::make_unique<MappedVideoFrame>(info, buffer, GST_MAP_READ);
    if (!*shown)
        return {};
    const GstVideoFrame &frame = shown->frame();
    const auto *pixels = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const qsizetype stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const int width = shown->width(), height = shown->height();
    // The const-data constructor makes the image read-only: anyone who paints
    // on it gets a copy, never a write into the pipeline's buffer. The image
    // takes the frame over and releases it with its pixels.
    return QImage(pixels, width, height, stride, QImage::Format_RGB32, releaseShownFrame, shown.release());
}

} // namespace dunel::capture
