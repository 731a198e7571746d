/*
 * Reads a camera's node path, bus position and card name from a provider's property structure,
 * trying the alternative keys for each in order.
 */
#include "device/device_properties.h"

#include <initializer_list>

namespace dunel::capture {

namespace {

QString firstString(const GstStructure *properties, std::initializer_list<const char *> keys)
{
    if (!properties)
        return {};
    // A key that is absent or does not hold a string is skipped; with none left the result is
    // empty.
    for (const char *key : keys)
        if (const gchar *value = gst_structure_get_string(properties, key))
            return QString::fromUtf8(value);
    return {};
}

} // namespace

NodeProperties readNodeProperties(const GstStructure *properties)
{
    // The V4L2 provider's key first, then PipeWire's.
    return {firstString(properties, {"device.path", "api.v4l2.path"}),
            firstString(properties, {"v4l2.device.bus_info", "api.v4l2.cap.bus_info"}),
            firstString(properties, {"v4l2.device.card", "api.v4l2.cap.card"})};
}

} // namespace dunel::capture
