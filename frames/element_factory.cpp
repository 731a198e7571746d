/*
 * Makes GStreamer elements by factory name, turning the null GStreamer returns on failure into a
 * CaptureError, so a caller that gets a result has an element.
 */
#include "frames/element_factory.h"

#include "device/capture_error.h"

#include <string>

namespace dunel::capture {

GstElementPtr makeElement(const char *factory, const char *name)
{
    GstElementPtr element(gst_element_factory_make(factory, name), HasRef);
    if (!element)
        throw CaptureError(std::string("The GStreamer element \"") + factory
                           + "\" is not installed (it comes with the GStreamer plugin packages).");
    return element;
}

} // namespace dunel::capture
