/*
 * Starts GStreamer under a lock and remembers success, so concurrent first calls cannot both start
 * it.
 */
#include "device/gst_runtime.h"

#include "handles/gst_ptr.h"
#include "device/capture_error.h"

#include <mutex>
#include <string>

namespace dunel::capture {

void initGStreamer(int *argc, char ***argv)
{
    static std::mutex lock;
    static bool started = false;
    const std::lock_guard guard(lock);
    if (started)
        return;
    GError *rawError = nullptr;
    if (!gst_init_check(argc, argv, &rawError)) {
        const GErrorPtr error(rawError);
        throw CaptureError(std::string("GStreamer could not start: ")
                           + (error ? error->message : "unknown reason"));
    }
    // Reached only after a successful start: a call that threw leaves this false, and the next one
    // tries again.
    started = true;
}

} // namespace dunel::capture
