#pragma once

#include <gst/gst.h>

#include <QString>

namespace dunel::capture {

// An error or warning message of the capture pipeline in the user's words:
// the element's text, with the system's reason when its debug text has one.
QString pipelineMessageText(GstMessage *message);

} // namespace dunel::capture
