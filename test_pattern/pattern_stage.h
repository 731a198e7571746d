#pragma once

#include "handles/gst_ptr.h"

namespace dunel::capture {

// What the test pattern puts between its source (videotestsrc) and the
// capsfilter, so that it delivers as a camera does: its picture controls
// (a videobalance, which PatternControls acts on) and, asked for JPEG, a
// camera's encoder after them, fed full-range BT.601 as JFIF has it, so the
// JPEG decodes to the raw pattern's colours at every size. Raw YUV is
// described as USB cameras describe theirs (BT.601 at every size), where the
// pattern would otherwise pick BT.709 for HD sizes.
struct PatternStage {
    // A bin with one "sink" and one "src" pad.
    GstElementPtr bin;
    // The videobalance inside the bin.
    GstElementPtr balance;
    // The caps for the capsfilter after the bin.
    GstCapsPtr filter;
};

// filter: the format asked for (null or any: the pattern's own choice).
// Throws CaptureError when a needed element is not installed.
PatternStage makePatternStage(GstCapsPtr filter);

} // namespace dunel::capture
