// FrameSource's pipeline: put together, started, waited on, its frames
// taken from the streaming thread and its bus read on the GUI thread. The
// pictures made of the newest frame are in frame_source_pictures.cpp.

#include "frames/frame_source.h"

#include "formats/format_caps.h"
#include "frames/frame_conversion.h"
#include "frames/frame_image.h"
#include "frames/pipeline_message.h"
#include "device/stray_handles.h"
#include "frames/frame_damage.h"
#include "frames/whole_picture.h"
#include "device/capture_error.h"
#include "frames/element_factory.h"

#include <gst/video/video.h>

#include <QMetaObject>
#include <QtDebug>

#include <algorithm>
#include <vector>

namespace dunel::capture {

namespace {

// Links without comparing caps: whether the source can deliver the chosen
// format is only known once it negotiates, and a refusal then arrives as a
// bus error like any other device fault, the same for every kind of source.
bool link(GstElement *from, GstElement *to)
{
    return gst_element_link_pads_full(from, "src", to, "sink", GST_PAD_LINK_CHECK_HIERARCHY);
}

void linkToNext(GstElement *decoder, GstPad *pad, gpointer next)
{
    Q_UNUSED(decoder);
    const GstPadPtr sinkPad(gst_element_get_static_pad(static_cast<GstElement *>(next), "sink"), HasRef);
    if (!gst_pad_is_linked(sinkPad.get()))
        gst_pad_link(pad, sinkPad.get());
}

void unrefClosureData(gpointer data, GClosure *)
{
    gst_object_unref(data);
}

} // namespace

FrameSource::FrameSource(GstElementPtr source, GstCapsPtr filter, GstElementPtr stage, QObject *parent)
    : QObject(parent)
    , pipeline_(gst_pipeline_new(nullptr), HasRef)
    , bus_(gst_element_get_bus(pipeline_.get()), HasRef)
    , source_(std::move(source))
{
    if (!source_)
        throw CaptureError("No video source element to capture from.");
    GstBin *bin = GST_BIN(pipeline_.get());

    filter_ = makeElement("capsfilter", "format");
    if (filter)
        g_object_set(filter_.get(), "caps", filter.get(), nullptr);

    const gchar *media = (filter && !gst_caps_is_any(filter.get()) && !gst_caps_is_empty(filter.get()))
        ? gst_structure_get_name(gst_caps_get_structure(filter.get(), 0))
        : "video/x-raw";
    const bool jpeg = g_str_equal(media, "image/jpeg");
    // Frames the converter reads stay as they come until someone looks;
    // anything else is decoded and converted here, as it arrives.
    const bool keptAsDelivered = isConvertible(filter.get());

    std::vector<GstElement *> chain{source_.get()};
    std::vector<GstElementPtr> owned;
    const auto add = [&](GstElementPtr element) {
        chain.push_back(element.get());
        owned.push_back(std::move(element));
    };
    GstElement *decoder = nullptr;
    if (stage)
        add(std::move(stage));
    chain.push_back(filter_.get());
    if (!keptAsDelivered && !jpeg && !g_str_equal(media, "video/x-raw")) {
        GstElementPtr decodebin = makeElement("decodebin", "decode");
        decoder = decodebin.get();
        add(std::move(decodebin));
    }
    if (!keptAsDelivered) {
        if (jpeg)
            add(makeElement("jpegdec", "decode"));
        add(makeElement("videoconvert", "convert"));
    }

    sink_ = makeElement("appsink", "frames");
    // Where the pipeline converts, it converts to the program's own layout;
    // for a filter that names no format (the device's own choice) a layout
    // the converter reads passes through unconverted.
    const bool knownFormat = filter && gst_structure_has_field(gst_caps_get_structure(filter.get(), 0), "format");
    GstCapsPtr sinkCaps = !keptAsDelivered && knownFormat
        ? GstCapsPtr(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, appSinkPixelFormat(), nullptr), HasRef)
        : convertibleCaps();
    // One frame in hand, older ones dropped: a slow reader never makes the
    // camera queue up, and nothing waits on the clock (live sources pace
    // themselves).
    g_object_set(sink_.get(), "caps", sinkCaps.get(), "max-buffers", 1u, "drop", TRUE, "sync", FALSE,
                 "enable-last-sample", FALSE, "qos", FALSE, nullptr);
    chain.push_back(sink_.get());

    gst_bin_add(bin, source_.get());
    gst_bin_add(bin, filter_.get());
    for (const auto &element : owned)
        gst_bin_add(bin, element.get());
    gst_bin_add(bin, sink_.get());

    bool linked = true;
    for (std::size_t i = 0; i + 1 < chain.size() && linked; ++i) {
        if (chain[i] == decoder)
            g_signal_connect_data(decoder, "pad-added", G_CALLBACK(linkToNext), gst_object_ref(chain[i + 1]),
                                  unrefClosureData, GConnectFlags(0));
        else
            linked = link(chain[i], chain[i + 1]);
    }
    if (!linked)
        throw CaptureError("The capture pipeline could not be put together.");

    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &FrameSource::onNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink_.get()), &callbacks, this, nullptr);
    gst_bus_set_sync_handler(bus_.get(), &FrameSource::onBusMessage, this, nullptr);
}

FrameSource::~FrameSource()
{
    // NULL joins every streaming thread, so after this line no callback can
    // reach this object; notices already queued die with the QObject.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    gst_bus_set_sync_handler(bus_.get(), nullptr, nullptr, nullptr);
    GstAppSinkCallbacks none{};
    gst_app_sink_set_callbacks(GST_APP_SINK(sink_.get()), &none, nullptr, nullptr);
    releaseDevice();
}

void FrameSource::releaseDevice()
{
    // Our frames go first: they may be the last users of the source's pool.
    converted_ = QImage();
    convertedFrame_ = {};
    {
        const std::lock_guard lock(frameLock_);
        newest_.reset();
    }
    if (strays_)
        strays_->releaseStrays();
}

std::optional<QString> FrameSource::start()
{
    if (failed_)
        return errorText_;
    const GstElementFactory *factory = gst_element_get_factory(source_.get());
    if (factory && g_str_equal(GST_OBJECT_NAME(factory), "v4l2src")) {
        gchar *device = nullptr;
        g_object_get(source_.get(), "device", &device, nullptr);
        const GCharPtr node(device);
        if (node)
            strays_ = std::make_unique<StrayHandleWatch>(QByteArray(node.get()));
    }
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
        return std::nullopt;
    // The element posted why before the state change returned.
    if (auto reason = readBus())
        return reason;
    failWith(QStringLiteral("The video source refused to start."));
    return errorText_;
}

FrameSource::Wait FrameSource::waitForFrame(std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        readBus();
        if (failed_)
            return Wait::Failed;
        std::unique_lock lock(frameLock_);
        if (frames_ > 0)
            return Wait::FrameArrived;
        const auto now = Clock::now();
        if (now >= deadline)
            return Wait::TimedOut;
        // Short slices, so a bus error ends the wait promptly too.
        frameArrived_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)));
    }
}

FrameSource::Wait FrameSource::waitForFrameCapturedFromNow(std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    // The frames' timestamps are running time: the pipeline clock less the
    // time the pipeline started playing.
    GstClockTime mark = GST_CLOCK_TIME_NONE;
    if (const GstClockPtr clock{gst_element_get_clock(pipeline_.get()), HasRef})
        mark = gst_clock_get_time(clock.get()) - gst_element_get_base_time(pipeline_.get());
    std::uint64_t countAtMark = 0;
    {
        const std::lock_guard lock(frameLock_);
        countAtMark = frames_;
    }
    for (;;) {
        readBus();
        if (failed_)
            return Wait::Failed;
        std::unique_lock lock(frameLock_);
        GstBuffer *buffer = newest_ ? gst_sample_get_buffer(newest_.get()) : nullptr; // borrowed
        if (buffer && frames_ > countAtMark) {
            // A frame's timestamp is when its capture began or, for a
            // generated picture, when it is due, which may be up to a frame
            // after it was drawn: only a frame stamped a whole frame past
            // the mark is surely newer than the call.
            const GstClockTime stamp = GST_BUFFER_PTS(buffer);
            const GstClockTime duration = GST_BUFFER_DURATION(buffer);
            // Without timestamps to go by, a few new frames stand in for
            // the driver's queue.
            constexpr std::uint64_t queueGuess = 4;
            const bool fresh = mark == GST_CLOCK_TIME_NONE || stamp == GST_CLOCK_TIME_NONE
                ? frames_ > countAtMark + queueGuess
                : stamp >= mark + (duration == GST_CLOCK_TIME_NONE ? 0 : duration);
            if (fresh)
                return Wait::FrameArrived;
        }
        const auto now = Clock::now();
        if (now >= deadline)
            return Wait::TimedOut;
        frameArrived_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)));
    }
}

GstSamplePtr FrameSource::newestSample() const
{
    const std::lock_guard lock(frameLock_);
    return GstSamplePtr(newest_.get(), NeedsRef);
}

FrameSource::Newest FrameSource::newest() const
{
    const std::lock_guard lock(frameLock_);
    return {GstSamplePtr(newest_.get(), NeedsRef), frames_, newestArrived_, sincePrevious_};
}

std::uint64_t FrameSource::framesReceived() const
{
    const std::lock_guard lock(frameLock_);
    return frames_;
}

std::uint64_t FrameSource::damagedFrames() const
{
    const std::lock_guard lock(frameLock_);
    return damaged_;
}

std::optional<VideoFormat> FrameSource::negotiatedFormat() const
{
    const GstPadPtr pad(gst_element_get_static_pad(filter_.get(), "src"), HasRef);
    const GstCapsPtr caps(gst_pad_get_current_caps(pad.get()), HasRef);
    return formatFromCaps(caps.get());
}

GstCapsPtr FrameSource::sourceCaps() const
{
    const GstPadPtr pad(gst_element_get_static_pad(source_.get(), "src"), HasRef);
    if (!pad)
        return nullptr;
    return GstCapsPtr(gst_pad_query_caps(pad.get(), nullptr), HasRef);
}

GstFlowReturn FrameSource::onNewSample(GstAppSink *sink, gpointer self)
{
    auto *source = static_cast<FrameSource *>(self);
    GstSamplePtr sample(gst_app_sink_pull_sample(sink), HasRef);
    // A buffer without a picture would leave grabs and the preview nothing
    // to show until the next frame: the frame before it stays the newest.
    if (!sample || !holdsWholePicture(sample.get()))
        return GST_FLOW_OK;
    // A JPEG cut short decodes into grey below the cut: no frame either, but
    // one the user is told of.
    if (const auto damage = damageOf(sample.get())) {
        {
            const std::lock_guard lock(source->frameLock_);
            ++source->damaged_;
        }
        QMetaObject::invokeMethod(source, [source, kind = *damage] { emit source->damagedFrame(kind); },
                                  Qt::QueuedConnection);
        return GST_FLOW_OK;
    }
    bool post = false;
    {
        const auto now = SteadyClock::now();
        const std::lock_guard lock(source->frameLock_);
        source->newest_ = std::move(sample);
        if (source->frames_ > 0)
            source->sincePrevious_ = now - source->newestArrived_;
        source->newestArrived_ = now;
        ++source->frames_;
        post = source->noticesWanted_ && !source->noticePending_;
        source->noticePending_ = source->noticePending_ || post;
    }
    source->frameArrived_.notify_all();
    if (post)
        QMetaObject::invokeMethod(source, &FrameSource::deliverFrameNotice, Qt::QueuedConnection);
    return GST_FLOW_OK;
}

void FrameSource::setFrameNotices(bool wanted)
{
    const std::lock_guard lock(frameLock_);
    noticesWanted_ = wanted;
}

void FrameSource::deliverFrameNotice()
{
    {
        const std::lock_guard lock(frameLock_);
        noticePending_ = false;
    }
    if (!failed_)
        emit frameReady();
}

GstBusSyncReply FrameSource::onBusMessage(GstBus *, GstMessage *, gpointer self)
{
    // Any thread: only relay. The message stays queued for readBus().
    auto *source = static_cast<FrameSource *>(self);
    if (!source->busNoticePending_.exchange(true)) {
        QMetaObject::invokeMethod(
            source,
            [source] {
                if (auto fault = source->readBus())
                    emit source->failed(*fault);
            },
            Qt::QueuedConnection);
    }
    return GST_BUS_PASS;
}

std::optional<QString> FrameSource::readBus()
{
    busNoticePending_.store(false);
    std::optional<QString> fault;
    while (GstMessagePtr message{gst_bus_pop(bus_.get()), HasRef}) {
        switch (GST_MESSAGE_TYPE(message.get())) {
        case GST_MESSAGE_ERROR:
            // Later errors are echoes of the first one (basesrc's "internal
            // data stream error" after the element's own message).
            if (!failed_) {
                failWith(pipelineMessageText(message.get()));
                fault = errorText_;
            }
            break;
        case GST_MESSAGE_EOS:
            if (!failed_) {
                failWith(QStringLiteral("The video stream ended."));
                fault = errorText_;
            }
            break;
        case GST_MESSAGE_WARNING:
            qWarning().noquote() << "Video capture:" << pipelineMessageText(message.get());
            break;
        default:
            break;
        }
    }
    return fault;
}

void FrameSource::failWith(const QString &text)
{
    failed_ = true;
    errorText_ = text;
    // Stopping releases the device, so the user can replug it or let another
    // program have it; the last frame goes too, as it no longer shows the
    // present.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    releaseDevice();
}

} // namespace dunel::capture