#pragma once

#include "handles/gst_ptr.h"

#include <QByteArray>
#include <QString>

namespace dunel::capture {

// filesrc ! decodebin ! videoconvert ! BGRx ! appsink, for a video file: the
// pipeline and its appsink (owned by the pipeline).
struct DecodingPipeline {
    GstElementPtr pipeline;
    GstElement *sink = nullptr;
};
// Throws CaptureError when an element is not installed.
DecodingPipeline makeDecodingPipeline(const QByteArray &path);

struct VideoProbe {
    int width = 0, height = 0;
    int rateNumerator = 0, rateDenominator = 1;
    // Empty when the file plays; else why not, in words.
    QString error;
};
// Prerolls the file (at most a few seconds) for its picture's size and rate.
VideoProbe probeVideo(const QByteArray &path);

} // namespace dunel::capture
