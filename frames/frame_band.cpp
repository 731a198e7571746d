/*
 * Delivers just the rows of a frame that a consumer asks for, as 32-bit RGB. The frame's size is
 * found first, since the callback needs it to name its rows, and the span is clamped before pixels
 * are touched. JPEGs decode into a pooled image, frames already in the program's layout are
 * pointed into, and other raw frames have only the wanted rows converted, unless their colour
 * matrix forces a whole conversion. Failures return a default band with an empty frameSize,
 * whereas an empty request still reports the size.
 */
#include "frames/frame_band.h"

#include "frames/frame_conversion.h"
#include "frames/frame_image.h"
#include "frames/jpeg_bands.h"
#include "frames/raw_rows.h"
#include "handles/gst_mapping.h"

#include <algorithm>

namespace dunel::capture {

namespace {

// The end is clamped against the new first, so a reversed or outlying span comes out empty, never
// negative: at height 480, {500, 600} becomes {480, 480} and {-10, 20} becomes {0, 20}.
BandSpan clamped(BandSpan span, int height)
{
    span.first = std::clamp(span.first, 0, height);
    span.end = std::clamp(span.end, span.first, height);
    return span;
}

FrameBand emptyBand(QSize frameSize)
{
    FrameBand band;
    band.frameSize = frameSize;
    return band;
}

FrameBand jpegBand(GstSample *sample, const BandRows &rowsFor, ImageBufferPool &pool)
{
    const MappedBuffer bytes(gst_sample_get_buffer(sample), GST_MAP_READ);
    if (!bytes || bytes.size() == 0)
        return {};
    int width = 0, height = 0;
    if (!jpegPictureSize(bytes.data(), bytes.size(), width, height) || width > largestSide || height > largestSide)
        return {};
    const QSize size(width, height);
    BandSpan span = clamped(rowsFor(size), height);
    if (span.end <= span.first)
        return emptyBand(size);
    QImage rows = pool.image({width, span.end - span.first});
    if (rows.isNull()
        || !decodeJpegRows(bytes.data(), bytes.size(), width, height, span.first, span.end, rows.bits(),
                           rows.bytesPerLine()))
        return {};
    return {std::move(rows), span.first, size};
}

} // namespace

FrameBand bandOfImage(const QImage &frame, BandSpan span)
{
    if (frame.isNull())
        return {};
    span = clamped(span, frame.height());
    if (span.end <= span.first)
        return emptyBand(frame.size());
    // The band keeps the frame's pixels alive (a wrapped GStreamer buffer or
    // a converted picture) through a copy of the image it points into.
    auto *owner = new QImage(frame);
    // constBits() avoids the deep copy bits() would make of shared pixels. Qt calls the cleanup
    // function once the last copy of rows is gone, which frees owner.
    const QImage rows(owner->constBits() + static_cast<qsizetype>(span.first) * owner->bytesPerLine(), owner->width(),
                      span.end - span.first, owner->bytesPerLine(), owner->format(),
                      [](void *image) { delete static_cast<QImage *>(image); }, owner);
    return {rows, span.first, frame.size()};
}

FrameBand FrameConverter::band(const GstSamplePtr &sample, const BandRows &rowsFor)
{
    if (!sample)
        return {};
    if (isJpeg(sample.get()))
        return jpegBand(sample.get(), rowsFor, pool_);
    if (QImage wrapped = imageFromSample(GstSamplePtr(sample.get(), NeedsRef)); !wrapped.isNull())
        return bandOfImage(wrapped, rowsFor(wrapped.size()));
    if (!littleEndian)
        return {};
    GstVideoInfo info;
    const RawFormat *format = rawFormatOf(sample.get(), info);
    if (!format)
        return {};
    if (isYuv(format->layout) && !libyuvReadsMatrix(info)) {
        // GStreamer's converter, which these matrices need, converts whole
        // frames.
        const QImage whole = fullSize(sample);
        return whole.isNull() ? FrameBand{} : bandOfImage(whole, rowsFor(whole.size()));
    }
    const MappedVideoFrame in(info, gst_sample_get_buffer(sample.get()), GST_MAP_READ);
    if (!in)
        return {};
    const QSize size(in.width(), in.height());
    BandSpan span = clamped(rowsFor(size), in.height());
    // Tested before the rounding below, which would turn an empty [101, 101) into one row.
    if (span.end <= span.first)
        return emptyBand(size);
    // An even first row pairs the rows with their chroma rows as the whole
    // frame's conversion does.
    span.first -= span.first % 2;
    // For a request of [101, 110) this holds ten rows from row 100, and the band's firstRow says
    // 100.
    QImage rows = pool_.image({in.width(), span.end - span.first});
    if (rows.isNull())
        return {};
    convertRows(in.frame(), format->layout, span.first, span.end - span.first, rows.bits(),
                static_cast<int>(rows.bytesPerLine()));
    return {std::move(rows), span.first, size};
}

} // namespace dunel::capture
