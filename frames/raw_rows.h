#pragma once

// Raw video layouts that the program converts itself, and converting rows
// of them: shared by the whole-frame conversion and the band reading.

#include <gst/video/video.h>

#include <QtGlobal>

#include <array>
#include <cstdint>

namespace dunel::capture {

constexpr bool littleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;

// A decoded header larger than this is corrupt data, not a camera's picture.
constexpr int largestSide = 16384;

// How a raw layout is read; the converters below write B, G, R, 0xff bytes,
// which is Format_RGB32 on a little-endian machine (the only kind this code
// converts for: elsewhere the pipeline converts, see isConvertible).
enum class Layout { Native, Packed422, Planar420, SemiPlanar420, Planar422, Planar444, Grey, Rgb24, Rgb16 };

struct RawFormat {
    GstVideoFormat format;
    Layout layout;
};

inline constexpr std::array<RawFormat, 13> rawFormats{{
    {GST_VIDEO_FORMAT_BGRx, Layout::Native},
    {GST_VIDEO_FORMAT_YUY2, Layout::Packed422},
    {GST_VIDEO_FORMAT_UYVY, Layout::Packed422},
    {GST_VIDEO_FORMAT_I420, Layout::Planar420},
    {GST_VIDEO_FORMAT_YV12, Layout::Planar420},
    {GST_VIDEO_FORMAT_NV12, Layout::SemiPlanar420},
    {GST_VIDEO_FORMAT_NV21, Layout::SemiPlanar420},
    {GST_VIDEO_FORMAT_Y42B, Layout::Planar422},
    {GST_VIDEO_FORMAT_Y444, Layout::Planar444},
    {GST_VIDEO_FORMAT_GRAY8, Layout::Grey},
    {GST_VIDEO_FORMAT_RGB, Layout::Rgb24},
    {GST_VIDEO_FORMAT_BGR, Layout::Rgb24},
    {GST_VIDEO_FORMAT_RGB16, Layout::Rgb16},
}};

const RawFormat *rawFormat(GstVideoFormat format);
// The sample's layout, when it is one convertRows reads; info is then its
// video info.
const RawFormat *rawFormatOf(GstSample *sample, GstVideoInfo &info);
bool isJpeg(GstSample *sample);
bool isYuv(Layout layout);
// Whether libyuv reads this frame's colour matrix (BT.601, either range);
// other YUV frames need GStreamer's converter.
bool libyuvReadsMatrix(const GstVideoInfo &info);

// Converts `rows` rows from row `first` of a mapped raw frame into dst.
// Chroma rows of vertically subsampled layouts follow the luma row, so any
// single row converts on its own (what the scaled path does); several rows
// take the whole frame's chroma pairing only from an even first row.
void convertRows(const GstVideoFrame &frame, Layout layout, int first, int rows, uint8_t *dst, int dstStride);

} // namespace dunel::capture
