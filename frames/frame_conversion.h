#pragma once

#include "handles/gst_ptr.h"
#include "frames/frame_band.h"
#include "frames/image_buffer_pool.h"

#include <QImage>
#include <QSize>

#include <memory>

namespace dunel::capture {

// The formats a frame may stay in until someone looks at it: the raw layouts
// FrameConverter reads (packed and planar YUV, 8-bit grey, 16/24/32-bit RGB)
// and JPEG. Anything else is converted in the pipeline.
GstCapsPtr convertibleCaps();
// Whether every format these caps allow is among convertibleCaps(), so the
// pipeline can hand such frames over unconverted.
bool isConvertible(const GstCaps *caps);

// Turns frames as the camera delivers them into the program's 32-bit RGB
// (QImage::Format_RGB32). Raw video goes through libyuv (BT.601, what
// cameras send, in either range) or, for other colour matrices, GStreamer's
// own converter on a few threads; JPEG through libjpeg-turbo, which decodes
// straight to RGB and, for a small picture, at 1/2, 1/4 or 1/8 of the size
// at a fraction of the cost. Frames already in the program's layout are
// wrapped, not copied (see frame_image.h).
//
// Keeps the JPEG decoder between frames; use from one thread at a time.
class FrameConverter {
public:
    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;

    // Whether someone waits for a full-size conversion (a grab) or it is made
    // ahead of its use: a large JPEG decodes quicker in bands on a few
    // threads, but in one piece for less CPU.
    enum Urgency { Awaited, Ahead };
    // The whole frame at its own size. Null for a sample in a format outside
    // convertibleCaps() or whose data cannot be read (a corrupt JPEG).
    QImage fullSize(const GstSamplePtr &sample, Urgency urgency = Awaited);
    // Whether the sample is compressed (JPEG): its picture for an area costs
    // nearly what the whole picture does (the data is read in full), where a
    // raw frame's costs a fraction.
    static bool isCompressed(const GstSamplePtr &sample);
    // The frame for an area of this size: scaled down (nearest pixel, aspect
    // kept) to fit it, or for JPEG to the smallest decoder scale that still
    // covers the fitted size; never larger than the frame. A frame already in
    // the program's layout is wrapped at full size: scaling it while painting
    // costs less than a scaled copy.
    QImage forArea(const GstSamplePtr &sample, QSize area);
    // Only the rows a consumer reads (frame_band.h, defined there): a raw
    // frame's rows converted from the mapped buffer (or read in place when
    // already in the program's layout), a JPEG decoded only down to the
    // band's last row (decodeJpegRows). No band for a sample that cannot be
    // read, a JPEG whose rows are not all in its data among them.
    FrameBand band(const GstSamplePtr &sample, const BandRows &rows);

private:
    struct Raw;
    struct Jpeg;
    std::unique_ptr<Raw> raw_;
    std::unique_ptr<Jpeg> jpeg_;
    // Every picture made here is remade at the same size frame after frame.
    ImageBufferPool pool_;
};

// The size a picture of `picture` pixels takes inside `area`, aspect kept;
// at least 1×1.
QSize fittedSize(QSize picture, QSize area);

} // namespace dunel::capture
