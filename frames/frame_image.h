#pragma once

#include "handles/gst_ptr.h"

#include <QImage>

namespace dunel::capture {

// The pixel layout the pipeline delivers: 32-bit 0xffRRGGBB words, which is
// BGRx in memory on little-endian machines and xRGB on big-endian ones.
const char *appSinkPixelFormat();

// A QImage over the sample's pixels, without copying them: the image keeps
// the buffer mapped and referenced until its last copy goes away
// (the clipboard may keep it long after the pipeline has moved on). Null for
// a sample that is not in appSinkPixelFormat() or cannot be mapped.
QImage imageFromSample(GstSamplePtr sample);

} // namespace dunel::capture
