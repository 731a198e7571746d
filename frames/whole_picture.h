#pragma once

#include <gst/gst.h>

namespace dunel::capture {

// Whether a delivered sample holds the whole picture its caps describe: a
// buffer with bytes in it and, for raw video, at least one frame's worth in
// the layout of its video meta or, without one, the caps' own layout. Some
// sources hand over buffers that hold nothing (pipewiresrc's first buffer
// of a stream, now and then); such a buffer is not a frame.
bool holdsWholePicture(GstSample *sample);

} // namespace dunel::capture
