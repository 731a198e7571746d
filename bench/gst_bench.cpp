/*
 * Builds GStreamer pipelines from text, takes one frame from them and times converting it, either
 * through an element chain or by calling the video converter directly. nthFrame supplies the
 * sample that elementChainMs and converterMs take, and both do their setup first, then hand
 * medianMs a lambda holding just the work to time. A pipeline lives no longer than the function
 * that builds it, and GStreamer must be initialised before the first one. Setup failures print a
 * message and exit.
 */
#include "bench/gst_bench.h"

#include "bench/bench_timing.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace dunel::bench {

using capture::GstBufferPtr;
using capture::GstElementPtr;
using capture::GstSamplePtr;

namespace {
[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    std::exit(1);
}
} // namespace

RunningPipeline::RunningPipeline(const std::string &description)
{
    GError *error = nullptr;
    pipeline_.reset(gst_parse_launch(description.c_str(), &error), capture::HasRef);
    const capture::GErrorPtr parseError(error);
    if (!pipeline_)
        fail(parseError ? parseError->message : "no pipeline from " + description);
    // The change to PLAYING may finish later on other threads, and nothing waits for it here: an
    // appsrc pipeline cannot get there before its first buffer.
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
}

RunningPipeline::~RunningPipeline()
{
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

GstElementPtr RunningPipeline::element(const char *name) const
{
    GstElementPtr element(gst_bin_get_by_name(GST_BIN(pipeline_.get()), name), capture::HasRef);
    if (!element)
        fail(std::string("no element ") + name + " in the pipeline");
    return element;
}

GstSamplePtr nthFrame(const std::string &description, int nth)
{
    const RunningPipeline pipeline(description);
    const GstElementPtr sink = pipeline.element("out");
    GstSamplePtr sample;
    for (int i = 0; i < nth; ++i) {
        // Blocks until a frame or end of stream, which gives null. With nth = 3 two samples are
        // dropped and the third returned; nth below 1 returns a null sample.
        sample.reset(gst_app_sink_pull_sample(GST_APP_SINK(sink.get())), capture::HasRef);
        if (!sample)
            fail("no frame from " + description);
    }
    return sample;
}

double elementChainMs(GstSample *sample, const std::string &chain, int runs)
{
    // Without sync=false the sink would hold frames back until their timestamps fall due, and the
    // clock would be timed instead of the chain.
    const RunningPipeline pipeline("appsrc name=in format=time ! " + chain
                                   + " ! appsink name=out sync=false max-buffers=1");
    const GstElementPtr in = pipeline.element("in");
    const GstElementPtr out = pipeline.element("out");
    gst_app_src_set_caps(GST_APP_SRC(in.get()), gst_sample_get_caps(sample));
    guint64 pts = 0;
    return medianMs(runs, [&] {
        // The copy has its own metadata, so the timestamp can be written without touching the
        // sample's buffer.
        GstBufferPtr buffer(gst_buffer_copy(gst_sample_get_buffer(sample)), capture::HasRef);
        GST_BUFFER_PTS(buffer.get()) = pts;
        pts += GST_SECOND / 30;
        // The source takes the buffer over.
        gst_app_src_push_buffer(GST_APP_SRC(in.get()), buffer.release());
        // Waits for the frame just pushed, so a run covers one frame's whole way. A chain that
        // holds frames back would block here forever.
        const GstSamplePtr through(gst_app_sink_pull_sample(GST_APP_SINK(out.get())), capture::HasRef);
    });
}

GstVideoInfo outputInfo(const GstVideoInfo &in, GstVideoFormat format, int width, int height)
{
    GstVideoInfo out;
    // Resets the whole struct, so the rate has to be copied afterwards.
    gst_video_info_set_format(&out, format, static_cast<guint>(width), static_cast<guint>(height));
    GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);
    GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
    return out;
}

VideoConversion::VideoConversion(const GstVideoInfo &in, GstBuffer *from, const GstVideoInfo &out, GstBuffer *to,
                                 capture::GstStructurePtr config)
    // The converter takes the config over.
    : converter_(gst_video_converter_new(&in, &out, config.release()))
    , from_(in, from, GST_MAP_READ)
    , to_(out, to, GST_MAP_WRITE)
{
    if (!converter_ || !from_ || !to_)
        fail("no video converter for these frames");
}

void VideoConversion::run()
{
    gst_video_converter_frame(converter_.get(), &from_.frame(), &to_.frame());
}

double converterMs(GstSample *sample, GstVideoFormat format, int width, int height, capture::GstStructurePtr config,
                   int runs)
{
    GstVideoInfo in;
    gst_video_info_from_caps(&in, gst_sample_get_caps(sample));
    const GstVideoInfo out = outputInfo(in, format, width, height);
    const GstBufferPtr target(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&out), nullptr), capture::HasRef);
    // Mapping and converter setup happen here, outside the timed lambda. Declared after target, so
    // it is destroyed before the buffer is released.
    VideoConversion conversion(in, gst_sample_get_buffer(sample), out, target.get(), std::move(config));
    return medianMs(runs, [&] { conversion.run(); });
}

} // namespace dunel::bench
