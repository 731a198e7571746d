#pragma once

#include "handles/gst_ptr.h"

namespace dunel::capture {

// The test pattern as a camera delivers it: frames come ready (encoded, for
// JPEG) at the asked rate, and what a frame costs is not drawn again while
// the picture does not change.
//
// The pattern's settings live on two elements that never draw: a
// videotestsrc (the pattern) and a videobalance (the picture controls), as
// PatternControls and a format change read and write them. The stream's
// source is an appsrc whose own thread draws frames through a private
// pipeline (videotestsrc, the pattern stage, a capsfilter) from a copy of
// those settings. When two frames drawn in a row are the same, the pattern
// is still: that one frame is kept, the private pipeline stopped (its
// buffers freed) and the frame pushed again with a fresh time stamp each
// period, until a setting changes. A moving pattern in JPEG is encoded as a
// short cycle of its first frames (a second at most, a few MB), then
// pushed round again; a moving raw pattern is drawn frame by frame in the
// format asked for, as before.
struct PatternFeed {
    // The stream's source, an appsrc.
    GstElementPtr source;
    // The elements the settings are read from and written to.
    GstElementPtr pattern;
    GstElementPtr balance;
    // The caps for the stream's capsfilter.
    GstCapsPtr filter;
};

// filter: the format asked for (null or any: the pattern's own choice).
// restartRows: JPEG frames carry a restart marker every that many rows of
// MCUs, as many UVC cameras write them (0: none, as jpegenc writes them).
// Throws CaptureError when a needed element is not installed.
PatternFeed makePatternFeed(GstCapsPtr filter, int restartRows = 0);

} // namespace dunel::capture
