#include "frames/whole_picture.h"

#include <gst/video/video.h>

#include <algorithm>

namespace dunel::capture {

namespace {

// The bytes a frame takes as its video meta lays it out: up to the end of
// the last row of the plane that ends furthest in. The meta's own size
// functions go by the format's default rows, not the meta's strides.
gsize laidOutSize(const GstVideoMeta &meta)
{
    const GstVideoFormatInfo *format = gst_video_format_get_info(meta.format);
    // Tiles are counted in their own units; nothing here reads them.
    if (!format || GST_VIDEO_FORMAT_INFO_IS_TILED(format))
        return 1;
    gsize end = 0;
    for (guint plane = 0; plane < meta.n_planes; ++plane) {
        gint components[GST_VIDEO_MAX_COMPONENTS];
        gst_video_format_info_component(format, plane, components);
        const auto rows = static_cast<gsize>(
            GST_VIDEO_FORMAT_INFO_SCALE_HEIGHT(format, components[0], static_cast<gint>(meta.height)));
        const auto stride = static_cast<gsize>(std::max(meta.stride[plane], 0));
        end = std::max(end, meta.offset[plane] + stride * rows);
    }
    return end;
}

} // namespace

bool holdsWholePicture(GstSample *sample)
{
    GstBuffer *buffer = sample ? gst_sample_get_buffer(sample) : nullptr; // borrowed
    GstCaps *caps = sample ? gst_sample_get_caps(sample) : nullptr;       // borrowed
    if (!buffer || !caps || gst_caps_is_empty(caps))
        return false;
    const gsize size = gst_buffer_get_size(buffer);
    if (size == 0)
        return false;
    // Compressed pictures have no size to check beforehand: the decoder
    // copes with a damaged one.
    if (!gst_structure_has_name(gst_caps_get_structure(caps, 0), "video/x-raw"))
        return true;
    if (const GstVideoMeta *meta = gst_buffer_get_video_meta(buffer))
        return size >= laidOutSize(*meta);
    GstVideoInfo info;
    return gst_video_info_from_caps(&info, caps) && size >= GST_VIDEO_INFO_SIZE(&info);
}

} // namespace dunel::capture
