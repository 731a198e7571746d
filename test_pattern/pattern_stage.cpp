#include "test_pattern/pattern_stage.h"

#include "device/capture_error.h"
#include "frames/element_factory.h"
#include "device/gst_runtime.h"

#include <gst/video/video.h>

#include <utility>
#include <vector>

namespace dunel::capture {

namespace {

bool namesAFormat(const GstCapsPtr &caps)
{
    return caps && !gst_caps_is_any(caps.get()) && !gst_caps_is_empty(caps.get());
}

void describeAsACamera(GstCapsPtr &filter)
{
    const GstStructure *s = gst_caps_get_structure(filter.get(), 0);
    const gchar *format = gst_structure_get_string(s, "format");
    const GstVideoFormatInfo *info = format ? gst_video_format_get_info(gst_video_format_from_string(format)) : nullptr;
    if (!info || !GST_VIDEO_FORMAT_INFO_IS_YUV(info))
        return;
    // The writable caps take our reference over.
    filter.reset(gst_caps_make_writable(filter.release()), HasRef);
    gst_caps_set_simple(filter.get(), "colorimetry", G_TYPE_STRING, "bt601", nullptr);
}

// The frames the encoder is fed: raw, of the size and rate asked for.
GstElementPtr rawForTheEncoder(const GstCapsPtr &filter)
{
    GstElementPtr raw = makeElement("capsfilter", "pattern");
    const GstCapsPtr caps(gst_caps_copy(filter.get()), HasRef);
    gst_structure_set_name(gst_caps_get_structure(caps.get(), 0), "video/x-raw");
    gst_structure_set(gst_caps_get_structure(caps.get(), 0), "format", G_TYPE_STRING, "I420", nullptr);
    g_object_set(raw.get(), "caps", caps.get(), nullptr);
    return raw;
}

// The elements in a bin of their own, linked in order; the first one's input
// and the last one's output are the bin's pads. Linked without comparing
// caps, as the rest of the pipeline is: a format that does not negotiate is
// a fault of the running stream.
GstElementPtr binOf(const std::vector<GstElement *> &elements)
{
    GstElementPtr bin(gst_bin_new("test-pattern"), HasRef);
    for (GstElement *element : elements)
        gst_bin_add(GST_BIN(bin.get()), element);
    for (std::size_t i = 0; i + 1 < elements.size(); ++i)
        if (!gst_element_link_pads_full(elements[i], "src", elements[i + 1], "sink", GST_PAD_LINK_CHECK_HIERARCHY))
            throw CaptureError("The test pattern's elements could not be linked.");
    const GstPadPtr input(gst_element_get_static_pad(elements.front(), "sink"), HasRef);
    const GstPadPtr output(gst_element_get_static_pad(elements.back(), "src"), HasRef);
    // The bin takes the new (floating) ghost pads over.
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("sink", input.get()));
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("src", output.get()));
    return bin;
}

} // namespace

PatternStage makePatternStage(GstCapsPtr filter)
{
    initGStreamer();
    PatternStage stage;
    stage.balance = makeElement("videobalance", "balance");
    const bool jpeg = namesAFormat(filter)
        && g_str_equal(gst_structure_get_name(gst_caps_get_structure(filter.get(), 0)), "image/jpeg");
    if (jpeg) {
        // Encoded after the balance, frame by frame, as a camera's own
        // encoder would.
        const GstElementPtr raw = rawForTheEncoder(filter);
        const GstElementPtr encoder = makeElement("jpegenc", "encode");
        stage.bin = binOf({raw.get(), stage.balance.get(), encoder.get()});
    } else {
        if (namesAFormat(filter))
            describeAsACamera(filter);
        stage.bin = binOf({stage.balance.get()});
    }
    stage.filter = std::move(filter);
    return stage;
}

} // namespace dunel::capture
