/*
 * Lets a picture or a video file stand in for a live camera by feeding BGRx frames to an appsrc. A
 * picture is pushed on demand, one copy of the same buffer at each tick of a pacer. A video is
 * decoded in a second pipeline whose appsink callback passes each frame on to the appsrc, while a
 * separate thread seeks back to the start whenever the end is reached. The callbacks hold a plain
 * pointer to the feed, so teardown has to stop the threads before the feed goes away.
 */
#include "test_pattern/file_feeds.h"

#include "frames/element_factory.h"
#include "test_pattern/live_pacing.h"
#include "test_pattern/video_decoding.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

namespace dunel::capture {
namespace {

// do-timestamp lets the source stamp frames with its own running time, which is why the feeds
// clear the timestamps before pushing. With room for one buffer and block off, a push does not
// wait for the consumer, and frames do not pile up.
GstElementPtr liveAppSource(GstCaps *caps)
{
    GstElementPtr source = makeElement("appsrc", "source");
    g_object_set(source.get(), "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
                 "max-buffers", guint64{1}, "block", FALSE, nullptr);
    return source;
}

// The rate stays a fraction so that values like 30000/1001, about 29.97 frames a second, remain
// exact.
GstCapsPtr bgrxCaps(int width, int height, int rateNumerator, int rateDenominator)
{
    return GstCapsPtr(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width",
                                                   G_TYPE_INT, width, "height", G_TYPE_INT, height, "framerate",
                                                   GST_TYPE_FRACTION, rateNumerator, rateDenominator,
                                                   "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr),
                      HasRef);
}

// The picture's one buffer and the pacing, owned by the appsrc.
struct PictureFeed {
    GstBufferPtr frame;
    // Integer division gives 33,333,333 ns for each frame, in step with the 30/1 rate in the caps.
    LivePacing pacing{std::chrono::nanoseconds(1'000'000'000 / 30)};

    // Called when the appsrc wants data. The wait for the next tick happens here, so the picture
    // goes out at the pacer's rate however fast it is asked for.
    static void onNeedData(GstAppSrc *source, guint, gpointer self)
    {
        auto *feed = static_cast<PictureFeed *>(self);
        feed->pacing.waitForNext();
        // A buffer of its own for the timestamps; the pixels are shared.
        GstBufferPtr copy(gst_buffer_copy(feed->frame.get()), HasRef);
        GST_BUFFER_PTS(copy.get()) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(copy.get()) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(copy.get()) = static_cast<GstClockTime>(feed->pacing.period().count());
        gst_app_src_push_buffer(source, copy.release()); // takes the buffer
    }
    static void destroy(gpointer self) { delete static_cast<PictureFeed *>(self); }
};

} // namespace

GstElementPtr makePictureSource(const MediaFile &file)
{
    const GstCapsPtr caps = bgrxCaps(file.width, file.height, 30, 1);
    GstElementPtr source = liveAppSource(caps.get());
    auto feed = std::make_unique<PictureFeed>();
    const QImage &picture = file.picture;
    // Rows packed, as the caps describe them (32-bit rows are never padded).
    feed->frame.reset(gst_buffer_new_memdup(picture.constBits(), static_cast<gsize>(picture.sizeInBytes())), HasRef);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &PictureFeed::onNeedData;
    // release hands the feed to the appsrc, which calls destroy when it no longer needs it. The
    // pixels were copied into the feed's buffer above, so the MediaFile need not outlive this
    // call.
    gst_app_src_set_callbacks(GST_APP_SRC(source.get()), &callbacks, feed.release(), &PictureFeed::destroy);
    return source;
}

VideoFeed::VideoFeed(const MediaFile &file)
{
    const GstCapsPtr caps = bgrxCaps(file.width, file.height, file.rateNumerator, file.rateDenominator);
    source_ = liveAppSource(caps.get());
    // A newer frame replaces one not yet taken, as a camera drops frames.
    g_object_set(source_.get(), "leaky-type", 2 /* GST_APP_LEAKY_TYPE_DOWNSTREAM */, nullptr);
    DecodingPipeline decoding = makeDecodingPipeline(file.path);
    pipeline_ = std::move(decoding.pipeline);
    sink_ = decoding.sink;
    // Played at the file's own pace.
    g_object_set(sink_, "sync", TRUE, nullptr);
    bus_.reset(gst_element_get_bus(pipeline_.get()), HasRef);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &VideoFeed::onSample;
    callbacks.eos = &VideoFeed::onEnd;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &callbacks, this, nullptr);
    gst_bus_set_sync_handler(bus_.get(), &VideoFeed::onMessage, this, nullptr);
    // Started last, because the thread uses the pipeline and the flags as soon as an end is
    // signalled.
    looper_ = std::thread([this] { loopAtEnds(); });
}

// The order matters. The looper is joined first, so that it cannot seek in a pipeline that is
// shutting down. Setting the state to NULL then ends the streaming threads that run the callbacks,
// and only after that are the callbacks holding this taken away.
VideoFeed::~VideoFeed()
{
    {
        const std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    looper_.join();
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    gst_bus_set_sync_handler(bus_.get(), nullptr, nullptr, nullptr);
    GstAppSinkCallbacks none{};
    gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &none, nullptr, nullptr);
}

GstElementPtr VideoFeed::source() const
{
    return GstElementPtr(source_.get(), NeedsRef);
}

void VideoFeed::start()
{
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
}

GstFlowReturn VideoFeed::onSample(GstAppSink *sink, gpointer self)
{
    auto *feed = static_cast<VideoFeed *>(self);
    const GstSamplePtr sample(gst_app_sink_pull_sample(sink), HasRef);
    GstBuffer *buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr; // borrowed
    // No frame to pass on is not an error: returning OK keeps the decoding going.
    if (!buffer)
        return GST_FLOW_OK;
    // Stamped anew by the live source when it takes the frame; the file's own
    // timestamps restart with every loop.
    GstBufferPtr copy(gst_buffer_copy(buffer), HasRef);
    GST_BUFFER_PTS(copy.get()) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(copy.get()) = GST_CLOCK_TIME_NONE;
    gst_app_src_push_buffer(GST_APP_SRC(feed->source_.get()), copy.release()); // takes the buffer
    return GST_FLOW_OK;
}

// Runs on a streaming thread of the decoding pipeline, so it only leaves a note for the looper. A
// flushing seek from here would wait for the very thread it is called on.
void VideoFeed::onEnd(GstAppSink *, gpointer self)
{
    auto *feed = static_cast<VideoFeed *>(self);
    {
        const std::lock_guard lock(feed->lock_);
        feed->ended_ = true;
    }
    feed->wake_.notify_all();
}

// Called on the thread that posts the message. Only errors are acted on; the end of the file is
// learned from the appsink's callback, not from the bus.
GstBusSyncReply VideoFeed::onMessage(GstBus *, GstMessage *message, gpointer self)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
        return GST_BUS_DROP;
    auto *feed = static_cast<VideoFeed *>(self);
    GError *raw = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &raw, &debug);
    const GErrorPtr error(raw);
    const GCharPtr detail(debug);
    // The capture pipeline's bus hears it as its source's fault.
    gst_element_post_message(feed->source_.get(),
                             gst_message_new_error(GST_OBJECT(feed->source_.get()), error.get(), detail.get()));
    return GST_BUS_DROP;
}

void VideoFeed::loopAtEnds()
{
    std::unique_lock lock(lock_);
    for (;;) {
        // The condition tests the flags themselves, so an end signalled before the wait begins is
        // not missed. If both are set, stopping wins and no further seek is made.
        wake_.wait(lock, [this] { return ended_ || stopping_; });
        if (stopping_)
            return;
        // Cleared before the seek, so that the end of a very short file, reached before the lock
        // is taken again, still counts for the next round. The lock is let go because onEnd takes
        // it on a streaming thread, which the flushing seek may have to wait for.
        ended_ = false;
        lock.unlock();
        // From the beginning again; a flushing seek restarts the running
        // time, so the pace is the file's again.
        gst_element_seek_simple(pipeline_.get(), GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
        lock.lock();
    }
}

} // namespace dunel::capture
