#pragma once

// One frame of the test pattern as a camera delivers it, and the ways the
// benches time turning it into BGRx: a GStreamer element chain fed that frame
// again and again, and GStreamer's video converter between mapped frames.

#include "handles/gst_mapping.h"
#include "handles/gst_ptr.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <functional>
#include <string>

namespace dunel::bench {

// A pipeline from gst_parse_launch, playing while it lives and stopped
// (state NULL) before its last reference goes. A description GStreamer cannot
// build ends the bench with the parser's message.
class RunningPipeline {
public:
    explicit RunningPipeline(const std::string &description);
    ~RunningPipeline();
    RunningPipeline(const RunningPipeline &) = delete;
    RunningPipeline &operator=(const RunningPipeline &) = delete;

    // Adds a reference to the named element (gst_bin_get_by_name's own).
    capture::GstElementPtr element(const char *name) const;

private:
    capture::GstElementPtr pipeline_;
};

// The nth frame (from 1) of a pipeline ending in "appsink name=out", so a
// moving pattern has moved and a JPEG is typical. No such frame ends the
// bench.
capture::GstSamplePtr nthFrame(const std::string &description, int nth);

// Median ms per frame through "appsrc ! chain ! appsink", the sample's buffer
// pushed again and again with a rising timestamp.
double elementChainMs(GstSample *sample, const std::string &chain, int runs);

// A frame's video info, with the pixel format and size changed but its rate
// kept, as a converter's output.
GstVideoInfo outputInfo(const GstVideoInfo &in, GstVideoFormat format, int width, int height);

// gst_video_converter_frame between two buffers mapped as video frames for
// as long as this lives. A null config keeps the converter's defaults.
class VideoConversion {
public:
    VideoConversion(const GstVideoInfo &in, GstBuffer *from, const GstVideoInfo &out, GstBuffer *to,
                    capture::GstStructurePtr config);

    void run();

private:
    capture::GstVideoConverterPtr converter_;
    capture::MappedVideoFrame from_;
    capture::MappedVideoFrame to_;
};

// Median ms of converting the sample's frame to the format and size, into a
// buffer of its own. A null config keeps the converter's defaults.
double converterMs(GstSample *sample, GstVideoFormat format, int width, int height, capture::GstStructurePtr config,
                   int runs);

} // namespace dunel::bench
