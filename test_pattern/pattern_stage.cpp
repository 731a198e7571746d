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

GstElementPtr capsFilter(const char *name, const GstCapsPtr &caps)
{
    GstElementPtr filter = makeElement("capsfilter", name);
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
    return filter;
}

// The pattern as it is drawn for the encoder: in RGB, the same picture as
// the raw BGRx pattern, of the size and rate asked for.
GstCapsPtr drawnForTheEncoder(const GstCapsPtr &filter)
{
    GstCapsPtr caps(gst_caps_copy(filter.get()), HasRef);
    gst_structure_set_name(gst_caps_get_structure(caps.get(), 0), "video/x-raw");
    gst_structure_set(gst_caps_get_structure(caps.get(), 0), "format", G_TYPE_STRING, "BGRx", nullptr);
    return caps;
}

// What a JPEG decoder takes the encoded samples to be: JFIF's full-range
// BT.601 YCbCr, whatever the size. jpegenc writes the samples it is given as
// they are, so they must already be that: videotestsrc's own YUV is
// limited-range (and BT.709 at HD sizes), which decoded as JFIF turned
// black into 16 and white into 235. GStreamer's converter does not change
// the range between two YUV layouts of the same matrix, so the pattern is
// drawn in RGB and converted once, as a camera's encoder does.
GstCapsPtr jfifSamples()
{
    GstVideoColorimetry jfif{};
    jfif.range = GST_VIDEO_COLOR_RANGE_0_255;
    jfif.matrix = GST_VIDEO_COLOR_MATRIX_BT601;
    jfif.transfer = GST_VIDEO_TRANSFER_SRGB;
    jfif.primaries = GST_VIDEO_COLOR_PRIMARIES_BT709;
    const GCharPtr colorimetry(gst_video_colorimetry_to_string(&jfif));
    return GstCapsPtr(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "colorimetry",
                                          G_TYPE_STRING, colorimetry.get(), nullptr),
                      HasRef);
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
        const GstElementPtr drawn = capsFilter("pattern", drawnForTheEncoder(filter));
        const GstElementPtr convert = makeElement("videoconvert", "to-jfif");
        const GstElementPtr samples = capsFilter("jfif", jfifSamples());
        const GstElementPtr encoder = makeElement("jpegenc", "encode");
        stage.bin = binOf({drawn.get(), stage.balance.get(), convert.get(), samples.get(), encoder.get()});
    } else {
        if (namesAFormat(filter))
            describeAsACamera(filter);
        stage.bin = binOf({stage.balance.get()});
    }
    stage.filter = std::move(filter);
    return stage;
}

} // namespace dunel::capture
