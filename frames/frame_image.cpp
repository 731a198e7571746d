#include "frames/frame_image.h"

#include <gst/video/video.h>

#include <cstring>

namespace dunel::capture {

namespace {

struct MappedFrame {
    GstSamplePtr sample;
    GstVideoFrame frame;
};

void releaseMappedFrame(void *info)
{
    auto *mapped = static_cast<MappedFrame *>(info);
    gst_video_frame_unmap(&mapped->frame);
    delete mapped;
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

    auto *mapped = new MappedFrame{std::move(sample), {}};
    // gst_video_frame_map honours a video meta, so a source that pads its rows
    // is read with its real stride.
    if (!gst_video_frame_map(&mapped->frame, &info, buffer, GST_MAP_READ)) {
        delete mapped;
        return {};
    }
    const auto *pixels = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0));
    const qsizetype stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0);
    // The const-data constructor makes the image read-only: anyone who paints
    // on it gets a copy, never a write into the pipeline's buffer.
    return QImage(pixels, GST_VIDEO_FRAME_WIDTH(&mapped->frame), GST_VIDEO_FRAME_HEIGHT(&mapped->frame),
                  stride, QImage::Format_RGB32, releaseMappedFrame, mapped);
}

} // namespace dunel::capture
