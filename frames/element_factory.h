#pragma once

#include "handles/gst_ptr.h"

namespace dunel::capture {

// A new element of the factory, named name (null: GStreamer picks one).
// Throws CaptureError, naming the element, when it is not installed.
GstElementPtr makeElement(const char *factory, const char *name);

} // namespace dunel::capture
