/*
 * Builds a pipeline that decodes a file to BGRx frames in an appsink, and uses one to find a
 * file's picture size and frame rate. The pipeline starts with a gap between decoder and
 * converter, which linkVideo closes once the decoder exposes a video pad. Probing runs it only as
 * far as PAUSED, reads the caps of the first frame and shuts it down; a file that fails is
 * reported in the probe's error, while a pipeline that cannot be built throws.
 */
#include "test_pattern/video_decoding.h"

#include "device/capture_error.h"
#include "frames/element_factory.h"

#include <gst/app/gstappsink.h>

#include <chrono>

namespace dunel::capture {
namespace {

// Only the first video stream is linked; audio and the rest are left
// unlinked and, with decodebin, dropped.
void linkVideo(GstElement *, GstPad *pad, gpointer convert)
{
    const GstCapsPtr caps(gst_pad_get_current_caps(pad), HasRef);
    const GstStructure *s = caps && !gst_caps_is_empty(caps.get()) ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    if (!s || !g_str_has_prefix(gst_structure_get_name(s), "video/"))
        return;
    const GstPadPtr sinkPad(gst_element_get_static_pad(static_cast<GstElement *>(convert), "sink"), HasRef);
    // A second video stream finds the converter's one sink pad taken and stays unlinked.
    if (!gst_pad_is_linked(sinkPad.get()))
        gst_pad_link(pad, sinkPad.get());
}

QString errorText(GstMessage *message)
{
    GError *raw = nullptr;
    gst_message_parse_error(message, &raw, nullptr);
    // The parsed error is a copy that the caller must free, which the smart pointer does.
    const GErrorPtr error(raw);
    return error ? QString::fromUtf8(error->message) : QStringLiteral("it does not play");
}

} // namespace

DecodingPipeline makeDecodingPipeline(const QByteArray &path)
{
    DecodingPipeline made;
    made.pipeline.reset(gst_pipeline_new(nullptr), HasRef);
    GstElementPtr file = makeElement("filesrc", nullptr);
    GstElementPtr decode = makeElement("decodebin", nullptr);
    GstElementPtr convert = makeElement("videoconvert", nullptr);
    GstElementPtr sink = makeElement("appsink", nullptr);
    // The filename as bytes: GLib's filenames are the system's bytes.
    g_object_set(file.get(), "location", path.constData(), nullptr);
    const GstCapsPtr bgrx(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr), HasRef);
    // With one buffer and dropping on, a slow reader gets the newest frame and does not hold up
    // decoding. The sink also keeps no extra reference to the last sample.
    g_object_set(sink.get(), "caps", bgrx.get(), "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE,
                 nullptr);
    GstBin *bin = GST_BIN(made.pipeline.get());
    gst_bin_add_many(bin, file.get(), decode.get(), convert.get(), sink.get(), nullptr);
    // Two separate links, because decodebin has no source pad until it has recognised the stream.
    if (!gst_element_link(file.get(), decode.get()) || !gst_element_link(convert.get(), sink.get()))
        throw CaptureError("The video decoding pipeline could not be put together.");
    // The bin holds the elements; the signal's data is the converter, which
    // lives as long as the decoder in the same bin.
    g_signal_connect(decode.get(), "pad-added", G_CALLBACK(linkVideo), convert.get());
    made.sink = sink.get();
    return made;
}

VideoProbe probeVideo(const QByteArray &path)
{
    VideoProbe probe;
    DecodingPipeline decoding = makeDecodingPipeline(path);
    const GstBusPtr bus(gst_element_get_bus(decoding.pipeline.get()), HasRef);
    // PAUSED makes the sink wait for one frame without playing on; ASYNC_DONE arrives on the bus
    // when it has it.
    gst_element_set_state(decoding.pipeline.get(), GST_STATE_PAUSED);
    const GstClockTime patience = 5 * GST_SECOND;
    bool prerolled = false;
    // Each branch sets either the error or prerolled, so a single message or timeout ends the loop
    // and the 5 s bound the whole wait.
    while (!prerolled && probe.error.isEmpty()) {
        const GstMessagePtr message(gst_bus_timed_pop_filtered(
            bus.get(), patience, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS)),
                                     HasRef);
        if (!message)
            probe.error = QStringLiteral("no video came out of it within 5 s");
        else if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR)
            probe.error = QStringLiteral("is not a picture or video that can be played (%1)").arg(errorText(message.get()));
        else if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS)
            probe.error = QStringLiteral("holds no video");
        else
            prerolled = true;
    }
    if (prerolled) {
        // No waiting needed: the preroll sample is already in the sink after ASYNC_DONE.
        const GstSamplePtr sample(gst_app_sink_try_pull_preroll(GST_APP_SINK(decoding.sink), 0), HasRef);
        GstCaps *caps = sample ? gst_sample_get_caps(sample.get()) : nullptr; // borrowed
        const GstStructure *s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        // The caps belong to the sample, so they and the structure are read while it is in scope.
        if (!s || !gst_structure_get_int(s, "width", &probe.width) || !gst_structure_get_int(s, "height", &probe.height))
            probe.error = QStringLiteral("holds no video");
        else if (!gst_structure_get_fraction(s, "framerate", &probe.rateNumerator, &probe.rateDenominator))
            probe.rateNumerator = 0, probe.rateDenominator = 1;
    }
    // An element must be back in NULL before its last reference goes, so failed probes pass here
    // too.
    gst_element_set_state(decoding.pipeline.get(), GST_STATE_NULL);
    return probe;
}

} // namespace dunel::capture
