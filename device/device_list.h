#pragma once

#include "handles/gst_ptr.h"

#include <QString>

#include <vector>

namespace dunel::capture {

// A capture device as the system's device monitor reports it.
struct CaptureDevice {
    QString displayName;
    // The V4L2 node behind it ("/dev/video0"), empty when the provider does
    // not say (a PipeWire stream that is not a camera node, for example).
    QString path;
    GstDevicePtr device;
};

// Every video capture device the installed providers (V4L2, PipeWire, ...)
// list right now: those with a node in node order, then the others in the
// providers' order. Nodes that deliver no pictures (UVC metadata nodes) are
// left out. An empty list is not an error.
std::vector<CaptureDevice> listCaptureDevices();

// The order of that list: true when the device at node path a comes before
// the one at b. Numbered nodes go by number (/dev/video2 before
// /dev/video10); a device without a node comes after every one with a node.
bool inNodeOrder(const QString &a, const QString &b);

// What a source element can deliver, asked of the device itself: the element
// is opened (READY) just long enough for a caps query. Null when it cannot be
// opened; the stream's own start then says why.
GstCapsPtr probeSourceCaps(GstElementPtr source);

// True when caps describe pictures (raw video or a compressed picture type)
// rather than metadata only.
bool offersPictures(const GstCaps *caps);

} // namespace dunel::capture
