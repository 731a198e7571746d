#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>

namespace dunel::capture {

// Rows [first, end) of a frame.
struct BandSpan {
    int first = 0;
    int end = 0;
};

// Which rows a consumer reads from a frame of the given size (it learns the
// size only from the frame).
using BandRows = std::function<BandSpan(QSize frameSize)>;

// The rows of a frame a consumer reads, without the rest of the picture:
// what headless consumers sample, so a 1080p frame costs them the decode or
// conversion of a few rows instead of two million pixels.
struct FrameBand {
    // 32-bit RGB (Format_RGB32) at the frame's width: the frame's rows from
    // firstRow on, at least those asked for (a band of a raw frame starts on
    // an even row). Null when none were asked for.
    QImage rows;
    int firstRow = 0;
    // The whole frame's size; empty when there is no band: no frame, or one
    // that could not be read.
    QSize frameSize;
    // The stream's count of frames up to this one, as in GrabbedFrame.
    std::uint64_t sequence = 0;
    // No band because the newest frame could not be decoded and no earlier
    // one serves: skipped, and counted as a damaged frame.
    bool undecodable = false;

    bool isValid() const { return !frameSize.isEmpty(); }
    // Whether the band holds rows [first, end) of its frame.
    bool holds(BandSpan span) const
    {
        return span.end <= span.first || (firstRow <= span.first && span.end <= firstRow + rows.height());
    }
};

// The rows of a picture already at hand, shared with it, not copied.
FrameBand bandOfImage(const QImage &frame, BandSpan span);

} // namespace dunel::capture
