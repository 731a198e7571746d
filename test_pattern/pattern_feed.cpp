#include "test_pattern/pattern_feed.h"

#include "device/capture_error.h"
#include "device/gst_runtime.h"
#include "frames/element_factory.h"
#include "frames/frame_conversion.h"
#include "handles/gst_mapping.h"
#include "test_pattern/live_pacing.h"
#include "test_pattern/pattern_stage.h"
#include "test_pattern/restart_markers.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dunel::capture {

namespace {

// Waits this long for a frame of the private pipeline: a 4K frame drawn,
// converted and encoded on a loaded machine takes a fraction of it.
constexpr GstClockTime drawingWait = 5 * GST_SECOND;
// The most a moving picture's cycle of encoded frames holds: a second of
// 1080p frames (about 140 kB each) fits, half a second of 4K ones.
constexpr std::size_t cycleBudget = 8u << 20;

// Settings written on the two setting elements, counted where they are
// written (any thread) and read by the streaming thread.
struct Changes {
    std::atomic<std::uint64_t> pattern{0};
    std::atomic<std::uint64_t> balance{0};
};

struct PropertyValue {
    explicit PropertyValue(GType type) { g_value_init(&value, type); }
    ~PropertyValue() { g_value_unset(&value); }
    PropertyValue(const PropertyValue &) = delete;
    PropertyValue &operator=(const PropertyValue &) = delete;
    GValue value = G_VALUE_INIT;
};

// Every setting of from that can be written after construction, onto to (an
// element of the same kind).
void copySettings(GstElement *from, GstElement *to)
{
    guint count = 0;
    const GMemoryPtr<GParamSpec *> specs(g_object_class_list_properties(G_OBJECT_GET_CLASS(from), &count));
    for (guint i = 0; i < count; ++i) {
        const GParamSpec *spec = specs.get()[i];
        const bool settable = (spec->flags & G_PARAM_READWRITE) == G_PARAM_READWRITE
            && !(spec->flags & G_PARAM_CONSTRUCT_ONLY);
        if (!settable || std::strcmp(spec->name, "name") == 0 || std::strcmp(spec->name, "parent") == 0)
            continue;
        PropertyValue value(spec->value_type);
        g_object_get_property(G_OBJECT(from), spec->name, &value.value);
        g_object_set_property(G_OBJECT(to), spec->name, &value.value);
    }
}

bool sameBytes(GstBuffer *a, GstBuffer *b)
{
    const MappedBuffer mapped(a, GST_MAP_READ);
    return mapped && gst_buffer_get_size(b) == mapped.size() && gst_buffer_memcmp(b, 0, mapped.data(), mapped.size()) == 0;
}

// The period of caps' frame rate; a rate of none or 0 is taken as 30.
std::chrono::nanoseconds periodOf(const GstCaps *caps)
{
    gint n = 0, d = 1;
    if (caps && !gst_caps_is_empty(caps) && !gst_caps_is_any(caps))
        gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &n, &d);
    if (n <= 0 || d <= 0) {
        n = 30;
        d = 1;
    }
    return std::chrono::nanoseconds(gst_util_uint64_scale_int(GST_SECOND, d, n));
}

// What the private pipeline's sink takes: the stream's format, and where
// that names no raw layout, one the stream's own sink reads, as the pattern
// negotiated it with that sink before.
GstCapsPtr drawingSinkCaps(const GstCapsPtr &filter)
{
    if (!filter || gst_caps_is_any(filter.get()) || gst_caps_is_empty(filter.get()))
        return convertibleCaps();
    const GstStructure *s = gst_caps_get_structure(filter.get(), 0);
    if (gst_structure_has_name(s, "video/x-raw") && !gst_structure_has_field(s, "format"))
        return GstCapsPtr(gst_caps_intersect(filter.get(), convertibleCaps().get()), HasRef);
    return GstCapsPtr(gst_caps_copy(filter.get()), HasRef);
}

// One stream's drawing and pacing, owned by its appsrc (freed with it).
// Everything but the change counts is touched by the streaming thread only.
class Feed {
public:
    Feed(GstCapsPtr asked, GstCapsPtr streamCaps, GstElementPtr pattern, GstElementPtr balance, int restartRows)
        : asked_(std::move(asked))
        , sinkCaps_(drawingSinkCaps(streamCaps))
        , pattern_(std::move(pattern))
        , balance_(std::move(balance))
        , changes_(std::make_shared<Changes>())
        , pacing_(periodOf(streamCaps.get()))
        , restartRows_(restartRows)
    {
        patternWatch_ = watch(pattern_.get(), &Changes::pattern);
        balanceWatch_ = watch(balance_.get(), &Changes::balance);
    }
    ~Feed()
    {
        stopDrawing();
        g_signal_handler_disconnect(pattern_.get(), patternWatch_);
        g_signal_handler_disconnect(balance_.get(), balanceWatch_);
    }
    Feed(const Feed &) = delete;
    Feed &operator=(const Feed &) = delete;

    static void onNeedData(GstAppSrc *source, guint, gpointer self) { static_cast<Feed *>(self)->pushNext(source); }
    static void destroy(gpointer self) { delete static_cast<Feed *>(self); }

private:
    using Count = std::atomic<std::uint64_t> Changes::*;

    gulong watch(GstElement *element, Count count)
    {
        struct Watch {
            std::shared_ptr<Changes> changes;
            Count count;
        };
        return g_signal_connect_data(
            element, "notify",
            G_CALLBACK(+[](GObject *, GParamSpec *, gpointer data) {
                const auto *w = static_cast<Watch *>(data);
                ((*w->changes).*(w->count)).fetch_add(1);
            }),
            new Watch{changes_, count}, [](gpointer data, GClosure *) { delete static_cast<Watch *>(data); },
            GConnectFlags(0));
    }

    void pushNext(GstAppSrc *source)
    {
        if (failed_)
            return;
        pacing_.waitForNext();
        // Stamped before the settings are read, as a camera stamps the start
        // of its exposure: a frame of the settings before a write never
        // passes for one taken after it.
        const GstClockTime began = gst_element_get_current_running_time(GST_ELEMENT(source));
        GstBufferPtr frame = nextFrame();
        if (!frame) {
            fail(source);
            return;
        }
        if (caps_ && (!shownCaps_ || !gst_caps_is_equal(caps_.get(), shownCaps_.get()))) {
            gst_app_src_set_caps(source, caps_.get());
            shownCaps_.reset(caps_.get(), NeedsRef);
        }
        // Ours alone (a fresh copy of the kept frame, or a drawn one no one
        // else holds), so its time stamps can be written.
        frame.reset(gst_buffer_make_writable(frame.release()), HasRef);
        GST_BUFFER_PTS(frame.get()) = began;
        GST_BUFFER_DTS(frame.get()) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(frame.get()) = static_cast<GstClockTime>(pacing_.period().count());
        GST_BUFFER_OFFSET(frame.get()) = frames_;
        GST_BUFFER_OFFSET_END(frame.get()) = GST_BUFFER_OFFSET_NONE;
        GST_BUFFER_FLAG_UNSET(frame.get(), GST_BUFFER_FLAG_DISCONT);
        ++frames_;
        gst_app_src_push_buffer(source, frame.release()); // takes the buffer
    }

    // The next frame: a kept one while no setting changed, else drawn.
    GstBufferPtr nextFrame()
    {
        const std::uint64_t patternNow = changes_->pattern.load();
        const std::uint64_t balanceNow = changes_->balance.load();
        const bool patternChanged = patternNow != seenPattern_;
        if (patternChanged || balanceNow != seenBalance_) {
            seenPattern_ = patternNow;
            seenBalance_ = balanceNow;
            return drawAfresh(patternChanged);
        }
        if (!drawing_)
            return keptFrame();
        GstBufferPtr frame = pull();
        if (!frame || !filling_)
            return frame;
        if (kept_.size() < cycleFrames() && keptBytes_ + gst_buffer_get_size(frame.get()) <= cycleBudget) {
            keep(frame);
            return frame;
        }
        // The cycle is complete: from now on it is only pushed again.
        filling_ = false;
        stopDrawing();
        next_ = 0;
        return keptFrame();
    }

    // After a change: the private pipeline started anew on the settings as
    // they are now, and what is kept made again.
    GstBufferPtr drawAfresh(bool patternChanged)
    {
        stopDrawing();
        kept_.clear();
        keptBytes_ = 0;
        filling_ = false;
        if (!startDrawing())
            return nullptr;
        GstBufferPtr frame = pull();
        if (!frame)
            return nullptr;
        // Only the pattern's own settings can make it move; whether they do
        // is seen from two frames in a row.
        if (patternChanged) {
            GstBufferPtr second = pull();
            if (!second)
                return nullptr;
            still_ = sameBytes(frame.get(), second.get());
            if (!still_ && encoded())
                keep(frame);
            frame = std::move(second);
        }
        if (still_) {
            keep(frame);
            stopDrawing();
            next_ = 0;
            return keptFrame();
        }
        // A moving picture in JPEG: a cycle of its first frames is encoded
        // once, as long as it is short (a second at most) and small. Raw
        // frames cost little to draw and much to keep, so they are drawn.
        filling_ = encoded();
        if (filling_)
            keep(frame);
        return frame;
    }

    bool encoded() const
    {
        return caps_ && gst_structure_has_name(gst_caps_get_structure(caps_.get(), 0), "image/jpeg");
    }

    std::size_t cycleFrames() const
    {
        const auto perSecond = std::chrono::seconds(1) / pacing_.period();
        return static_cast<std::size_t>(std::max<decltype(perSecond)>(perSecond, 2));
    }

    // Copied out of the private pipeline's pool, so that stopping it frees
    // all its buffers.
    void keep(const GstBufferPtr &frame)
    {
        keptBytes_ += gst_buffer_get_size(frame.get());
        kept_.emplace_back(gst_buffer_copy_deep(frame.get()), HasRef);
    }

    // A new buffer sharing a kept frame's memory, which GStreamer copies
    // for anyone mapping it to write.
    GstBufferPtr keptFrame()
    {
        if (kept_.empty())
            return nullptr;
        const GstBufferPtr &frame = kept_[next_ % kept_.size()];
        ++next_;
        return GstBufferPtr(gst_buffer_copy(frame.get()), HasRef);
    }

    bool startDrawing()
    {
        try {
            GstElementPtr pipeline(gst_pipeline_new("test-pattern-drawing"), HasRef);
            GstElementPtr drawn = makeElement("videotestsrc", "pattern");
            copySettings(pattern_.get(), drawn.get());
            // Paced by the stream, not by its own clock.
            g_object_set(drawn.get(), "is-live", FALSE, nullptr);
            PatternStage stage = makePatternStage(asked_ ? GstCapsPtr(gst_caps_copy(asked_.get()), HasRef) : nullptr);
            copySettings(balance_.get(), stage.balance.get());
            GstElementPtr format = makeElement("capsfilter", "format");
            g_object_set(format.get(), "caps", stage.filter ? stage.filter.get() : nullptr, nullptr);
            GstElementPtr sink = makeElement("appsink", "frames");
            // One frame drawn ahead at most: a moving pattern is drawn as
            // the stream takes its frames.
            g_object_set(sink.get(), "caps", sinkCaps_.get(), "sync", FALSE, "max-buffers", 1u, "drop", FALSE,
                         "enable-last-sample", FALSE, nullptr);
            GstBin *bin = GST_BIN(pipeline.get());
            for (const GstElementPtr *e : {&drawn, &stage.bin, &format, &sink})
                gst_bin_add(bin, e->get());
            if (!gst_element_link_many(drawn.get(), stage.bin.get(), format.get(), sink.get(), nullptr))
                throw CaptureError("The test pattern's drawing could not be put together.");
            drawing_ = std::move(pipeline);
            sink_ = std::move(sink);
        } catch (const CaptureError &error) {
            fault_ = error.what();
            return false;
        }
        if (gst_element_set_state(drawing_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            fault_ = "The test pattern's drawing did not start" + drawingError();
            return false;
        }
        return true;
    }

    void stopDrawing()
    {
        if (drawing_)
            gst_element_set_state(drawing_.get(), GST_STATE_NULL);
        sink_.reset();
        drawing_.reset();
    }

    GstBufferPtr pull()
    {
        const GstSamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink_.get()), drawingWait), HasRef);
        GstBuffer *buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
        if (!buffer) {
            fault_ = "The test pattern drew no frame" + drawingError();
            return nullptr;
        }
        if (GstCaps *caps = gst_sample_get_caps(sample.get()); caps && !caps_)
            caps_.reset(caps, NeedsRef);
        if (restartRows_ <= 0 || !encoded())
            return GstBufferPtr(buffer, NeedsRef);
        const MappedBuffer mapped(buffer, GST_MAP_READ);
        const auto marked = mapped ? withRestartMarkers(mapped.data(), mapped.size(), restartRows_) : std::nullopt;
        if (!marked) {
            fault_ = "The test pattern's JPEG frame could not be written with restart markers";
            return nullptr;
        }
        return GstBufferPtr(gst_buffer_new_memdup(marked->data(), marked->size()), HasRef);
    }

    // The private pipeline's error, as ": text", if it posted one.
    std::string drawingError() const
    {
        if (!drawing_)
            return {};
        const GstBusPtr bus(gst_element_get_bus(drawing_.get()), HasRef);
        const GstMessagePtr message(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR), HasRef);
        if (!message)
            return {};
        GError *raw = nullptr;
        gst_message_parse_error(message.get(), &raw, nullptr);
        const GErrorPtr error(raw);
        return error ? std::string(": ") + error->message : std::string();
    }

    // A pattern that cannot be drawn stops the stream, as a camera's fault
    // does, rather than leaving it waiting.
    void fail(GstAppSrc *source)
    {
        failed_ = true;
        stopDrawing();
        const GErrorPtr error(g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, fault_.c_str()));
        gst_element_post_message(GST_ELEMENT(source), gst_message_new_error(GST_OBJECT(source), error.get(), nullptr));
    }

    const GstCapsPtr asked_;
    const GstCapsPtr sinkCaps_;
    const GstElementPtr pattern_;
    const GstElementPtr balance_;
    const std::shared_ptr<Changes> changes_;
    gulong patternWatch_ = 0;
    gulong balanceWatch_ = 0;
    LivePacing pacing_;
    const int restartRows_;

    std::uint64_t seenPattern_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t seenBalance_ = std::numeric_limits<std::uint64_t>::max();
    bool still_ = false;
    // The frames pushed again: a still picture's one, or a moving one's
    // cycle (still being drawn while filling_).
    std::vector<GstBufferPtr> kept_;
    std::size_t keptBytes_ = 0;
    std::size_t next_ = 0;
    bool filling_ = false;
    GstElementPtr drawing_;
    GstElementPtr sink_;
    GstCapsPtr caps_;
    GstCapsPtr shownCaps_;
    std::uint64_t frames_ = 0;
    bool failed_ = false;
    std::string fault_;
};

} // namespace

PatternFeed makePatternFeed(GstCapsPtr filter, int restartRows)
{
    initGStreamer();
    PatternFeed feed;
    feed.pattern = makeElement("videotestsrc", "pattern");
    feed.balance = makeElement("videobalance", "balance");
    GstCapsPtr asked = filter ? GstCapsPtr(gst_caps_copy(filter.get()), HasRef) : nullptr;
    // Made once here so that a missing element is told when the stream
    // opens, and for the stream's caps.
    PatternStage stage = makePatternStage(std::move(filter));
    feed.filter = std::move(stage.filter);
    feed.source = makeElement("appsrc", "source");
    // Each frame carries its own time stamp (when its settings were read).
    g_object_set(feed.source.get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, "max-buffers",
                 guint64{1}, "block", FALSE, nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &Feed::onNeedData;
    GstCapsPtr streamCaps = feed.filter ? GstCapsPtr(gst_caps_copy(feed.filter.get()), HasRef) : nullptr;
    gst_app_src_set_callbacks(GST_APP_SRC(feed.source.get()), &callbacks,
                              new Feed(std::move(asked), std::move(streamCaps), GstElementPtr(feed.pattern.get(), NeedsRef),
                                       GstElementPtr(feed.balance.get(), NeedsRef), restartRows),
                              &Feed::destroy);
    return feed;
}

} // namespace dunel::capture
