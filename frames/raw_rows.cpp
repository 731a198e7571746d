#include "frames/raw_rows.h"

#include <libyuv.h>

#include <algorithm>
#include <vector>

namespace dunel::capture {

namespace {

// libyuv's BT.601 tables are within a few levels of GStreamer's; its BT.709
// and BT.2020 ones clip the blue coefficient (saturated blues and yellows
// come out 12 levels off), so those frames go through GStreamer's converter.
const libyuv::YuvConstants *matrixOf(const GstVideoInfo &info)
{
    const bool full = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    switch (info.colorimetry.matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT709:
    case GST_VIDEO_COLOR_MATRIX_BT2020:
    case GST_VIDEO_COLOR_MATRIX_SMPTE240M:
        return nullptr;
    default:
        return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    }
}

const uint8_t *row(const GstVideoFrame &frame, int component, int y)
{
    const auto *data = static_cast<const uint8_t *>(GST_VIDEO_FRAME_COMP_DATA(&frame, component));
    return data + static_cast<std::ptrdiff_t>(y) * GST_VIDEO_FRAME_COMP_STRIDE(&frame, component);
}

int strideOf(const GstVideoFrame &frame, int component)
{
    return GST_VIDEO_FRAME_COMP_STRIDE(&frame, component);
}

// Packed layouts start at the plane, not at their first component (which
// is B's offset 2 in BGR).
const uint8_t *packedRow(const GstVideoFrame &frame, int y)
{
    const auto *data = static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    return data + static_cast<std::ptrdiff_t>(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
}

int packedStride(const GstVideoFrame &frame)
{
    return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
}

} // namespace

bool libyuvReadsMatrix(const GstVideoInfo &info)
{
    return matrixOf(info) != nullptr;
}

const RawFormat *rawFormat(GstVideoFormat format)
{
    for (const RawFormat &f : rawFormats)
        if (f.format == format)
            return &f;
    return nullptr;
}

bool isYuv(Layout layout)
{
    return layout != Layout::Native && layout != Layout::Grey && layout != Layout::Rgb24 && layout != Layout::Rgb16;
}

void convertRows(const GstVideoFrame &frame, Layout layout, int first, int rows, uint8_t *dst, int dstStride)
{
    const GstVideoInfo &info = frame.info;
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    // Only reached for layouts without a matrix or with one libyuv reads.
    const libyuv::YuvConstants *matrix = matrixOf(info);
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    constexpr int Y = GST_VIDEO_COMP_Y, U = GST_VIDEO_COMP_U, V = GST_VIDEO_COMP_V;
    switch (layout) {
    case Layout::Native:
        libyuv::ARGBCopy(packedRow(frame, first), packedStride(frame), dst, dstStride, width, rows);
        return;
    case Layout::Packed422: {
        const uint8_t *src = packedRow(frame, first);
        const int srcStride = packedStride(frame);
        if (matrix == &libyuv::kYuvI601Constants) {
            if (format == GST_VIDEO_FORMAT_YUY2)
                libyuv::YUY2ToARGB(src, srcStride, dst, dstStride, width, rows);
            else
                libyuv::UYVYToARGB(src, srcStride, dst, dstStride, width, rows);
            return;
        }
        // libyuv reads packed 4:2:2 in one matrix and range only: split it
        // into planes a strip at a time (small enough to stay in the cache),
        // then convert.
        constexpr int strip = 16;
        const int half = (width + 1) / 2;
        thread_local std::vector<uint8_t> planes;
        planes.resize(static_cast<std::size_t>(strip) * (static_cast<std::size_t>(width) + 2 * half));
        uint8_t *y = planes.data();
        uint8_t *u = y + static_cast<std::ptrdiff_t>(strip) * width;
        uint8_t *v = u + static_cast<std::ptrdiff_t>(strip) * half;
        for (int done = 0; done < rows; done += strip) {
            const int n = std::min(strip, rows - done);
            const uint8_t *from = src + static_cast<std::ptrdiff_t>(done) * srcStride;
            if (format == GST_VIDEO_FORMAT_YUY2)
                libyuv::YUY2ToI422(from, srcStride, y, width, u, half, v, half, width, n);
            else
                libyuv::UYVYToI422(from, srcStride, y, width, u, half, v, half, width, n);
            libyuv::I422ToARGBMatrix(y, width, u, half, v, half, dst + static_cast<std::ptrdiff_t>(done) * dstStride,
                                     dstStride, matrix, width, n);
        }
        return;
    }
    case Layout::Planar420:
        // Starting on an odd row (one row at a time only) takes that row's
        // chroma row, as the whole-frame conversion does.
        libyuv::I420ToARGBMatrix(row(frame, Y, first), strideOf(frame, Y), row(frame, U, first / 2),
                                 strideOf(frame, U), row(frame, V, first / 2), strideOf(frame, V), dst, dstStride,
                                 matrix, width, rows);
        return;
    case Layout::SemiPlanar420:
        if (format == GST_VIDEO_FORMAT_NV12)
            libyuv::NV12ToARGBMatrix(row(frame, Y, first), strideOf(frame, Y), row(frame, U, first / 2),
                                     strideOf(frame, U), dst, dstStride, matrix, width, rows);
        else
            libyuv::NV21ToARGBMatrix(row(frame, Y, first), strideOf(frame, Y), row(frame, V, first / 2),
                                     strideOf(frame, V), dst, dstStride, matrix, width, rows);
        return;
    case Layout::Planar422:
        libyuv::I422ToARGBMatrix(row(frame, Y, first), strideOf(frame, Y), row(frame, U, first), strideOf(frame, U),
                                 row(frame, V, first), strideOf(frame, V), dst, dstStride, matrix, width, rows);
        return;
    case Layout::Planar444:
        libyuv::I444ToARGBMatrix(row(frame, Y, first), strideOf(frame, Y), row(frame, U, first), strideOf(frame, U),
                                 row(frame, V, first), strideOf(frame, V), dst, dstStride, matrix, width, rows);
        return;
    case Layout::Grey:
        // GStreamer's grey is full range: the value is the brightness.
        libyuv::J400ToARGB(packedRow(frame, first), packedStride(frame), dst, dstStride, width, rows);
        return;
    case Layout::Rgb24:
        // libyuv names bytes from the high end of a word: its RAW is R, G, B
        // in memory (GStreamer's RGB), its RGB24 is B, G, R (GStreamer's BGR).
        if (format == GST_VIDEO_FORMAT_RGB)
            libyuv::RAWToARGB(packedRow(frame, first), packedStride(frame), dst, dstStride, width, rows);
        else
            libyuv::RGB24ToARGB(packedRow(frame, first), packedStride(frame), dst, dstStride, width, rows);
        return;
    case Layout::Rgb16:
        libyuv::RGB565ToARGB(packedRow(frame, first), packedStride(frame), dst, dstStride, width, rows);
        return;
    }
}

const RawFormat *rawFormatOf(GstSample *sample, GstVideoInfo &info)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    if (!caps || !gst_video_info_from_caps(&info, caps))
        return nullptr;
    return rawFormat(GST_VIDEO_INFO_FORMAT(&info));
}

bool isJpeg(GstSample *sample)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    return caps && !gst_caps_is_empty(caps)
        && g_str_equal(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "image/jpeg");
}

} // namespace dunel::capture
