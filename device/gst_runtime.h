#pragma once

namespace dunel::capture {

// Starts GStreamer for the whole program. main() calls it once with its
// arguments so GStreamer's own options (--gst-debug, ...) are honoured; every
// capture object also calls it without arguments, so forgetting it in a test
// or a tool is harmless. Later calls do nothing. Throws CaptureError when
// GStreamer cannot start (a broken plugin registry, for example).
void initGStreamer(int *argc = nullptr, char ***argv = nullptr);

} // namespace dunel::capture
