#pragma once

#include <gst/gst.h>

#include <QString>

namespace dunel::capture {

// What a device provider says of a camera's V4L2 node. The V4L2 provider and
// PipeWire's (for the camera nodes it exposes) use different keys for the
// same things; either is read. Fields a provider leaves out are empty.
struct NodeProperties {
    QString path;    // "/dev/video0"
    QString busInfo; // VIDIOC_QUERYCAP's bus_info
    QString card;    // VIDIOC_QUERYCAP's card
};

NodeProperties readNodeProperties(const GstStructure *properties);

} // namespace dunel::capture
