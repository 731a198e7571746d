// The emulated camera of bench/camera_cpu and bench/band_cpu, on its own:
// the program's own test pattern feed (frames drawn once and pushed again,
// JPEG encoded once, as a camera that delivers them by DMA costs next to
// nothing), into a fakesink, or, with --bare, decoded and converted to BGRx
// frame by frame as a bare pipeline on such a camera would. Runs until
// killed, or for --seconds.
//
//   pattern_source --width=W --height=H --rate=FPS --pixel-format=P
//                  [--still] [--bare] [--seconds=N] [--restarts=N]
//
// P is JPEG or a raw format (YUY2, BGRx, ...). Without --still the bars
// scroll as `dunel --source=test` has them. --restarts: a restart marker
// every N rows of MCUs in the JPEG frames, as `--source=test:restart=N`.

#include "device/gst_runtime.h"
#include "handles/gst_ptr.h"
#include "test_pattern/pattern_feed.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace dunel::capture;

struct Options {
    int width = 1920, height = 1080, rate = 30, seconds = 0, restarts = 0;
    std::string pixels = "JPEG";
    bool still = false, bare = false;
};

bool read(const char *argument, const char *name, int &value)
{
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0 || argument[length] != '=')
        return false;
    value = std::stoi(argument + length + 1);
    return true;
}

GstCapsPtr askedCaps(const Options &o)
{
    const std::string text = o.pixels == "JPEG" ? "image/jpeg" : "video/x-raw,format=" + o.pixels;
    GstCapsPtr caps(gst_caps_from_string(text.c_str()), HasRef);
    gst_caps_set_simple(caps.get(), "width", G_TYPE_INT, o.width, "height", G_TYPE_INT, o.height, "framerate",
                        GST_TYPE_FRACTION, o.rate, 1, nullptr);
    return caps;
}

GstElementPtr element(const char *factory)
{
    GstElementPtr e(gst_element_factory_make(factory, nullptr), HasRef);
    if (!e)
        std::fprintf(stderr, "pattern_source: no element %s\n", factory);
    return e;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (read(a, "--width", o.width) || read(a, "--height", o.height) || read(a, "--rate", o.rate)
            || read(a, "--seconds", o.seconds) || read(a, "--restarts", o.restarts))
            continue;
        if (std::strncmp(a, "--pixel-format=", 15) == 0)
            o.pixels = a + 15;
        else if (std::strcmp(a, "--still") == 0)
            o.still = true;
        else if (std::strcmp(a, "--bare") == 0)
            o.bare = true;
        else {
            std::fprintf(stderr, "pattern_source: unknown argument %s\n", a);
            return 2;
        }
    }
    initGStreamer();
    PatternFeed feed = makePatternFeed(askedCaps(o), o.restarts);
    g_object_set(feed.pattern.get(), "horizontal-speed", o.still ? 0 : 2, nullptr);

    const GstElementPtr pipeline(gst_pipeline_new("pattern-source"), HasRef);
    GstElementPtr format = element("capsfilter");
    g_object_set(format.get(), "caps", feed.filter.get(), nullptr);
    GstElementPtr sink = element("fakesink");
    // Paced by the feed, as by a camera.
    g_object_set(sink.get(), "sync", FALSE, nullptr);
    std::vector<GstElementPtr> chain;
    chain.push_back(std::move(feed.source));
    chain.push_back(std::move(format));
    if (o.bare) {
        if (o.pixels == "JPEG")
            chain.push_back(element("jpegdec"));
        chain.push_back(element("videoconvert"));
        GstElementPtr bgrx = element("capsfilter");
        const GstCapsPtr caps(gst_caps_from_string("video/x-raw,format=BGRx"), HasRef);
        g_object_set(bgrx.get(), "caps", caps.get(), nullptr);
        chain.push_back(std::move(bgrx));
    }
    chain.push_back(std::move(sink));
    for (const auto &e : chain) {
        if (!e)
            return 1;
        gst_bin_add(GST_BIN(pipeline.get()), e.get());
    }
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        if (!gst_element_link(chain[i].get(), chain[i + 1].get())) {
            std::fprintf(stderr, "pattern_source: the pipeline does not link\n");
            return 1;
        }
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return 1;
    const GstBusPtr bus(gst_element_get_bus(pipeline.get()), HasRef);
    const GstClockTime wait = o.seconds > 0 ? GstClockTime(o.seconds) * GST_SECOND : GST_CLOCK_TIME_NONE;
    const GstMessagePtr message(
        gst_bus_timed_pop_filtered(bus.get(), wait, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)), HasRef);
    int status = 0;
    if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
        GError *raw = nullptr;
        gst_message_parse_error(message.get(), &raw, nullptr);
        const GErrorPtr error(raw);
        std::fprintf(stderr, "pattern_source: %s\n", error ? error->message : "stream error");
        status = 1;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return status;
}
