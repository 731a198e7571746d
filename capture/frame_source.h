#pragma once

#include "capture/gst_ptr.h"
#include "capture/video_format.h"

#include <QObject>
#include <QString>

#include <gst/app/gstappsink.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace dunel::capture {

// One running capture pipeline:
//   source → capsfilter → [decoder] → [videobalance] → videoconvert → appsink
// The appsink delivers 32-bit RGB (see frame_image.h) and keeps only the
// newest frame. The decoder is chosen by the filter's media: none for raw
// video, jpegdec for JPEG, decodebin for anything else.
//
// Threads: the streaming thread only stores the newest sample and posts one
// queued notification (never another while one is pending); bus messages are
// only relayed to the GUI thread, which reads them. Everything public is for
// the GUI thread.
class FrameSource : public QObject {
    Q_OBJECT
public:
    // Takes the source element (a fresh one, floating or owned). filter may be
    // null: then the source negotiates raw video freely. Throws CaptureError
    // when a needed element is not installed or the pipeline cannot be linked.
    FrameSource(GstElementPtr source, GstCapsPtr filter, bool withBalance, QObject *parent = nullptr);
    ~FrameSource() override;

    FrameSource(const FrameSource &) = delete;
    FrameSource &operator=(const FrameSource &) = delete;

    // Sets the pipeline playing. Returns the fault in words when it refuses
    // (no such device, not a camera, a missing permission); the source is then
    // failed and stopped.
    std::optional<QString> start();

    enum class Wait { FrameArrived, Failed, TimedOut };
    // Blocks until a frame has arrived since start(), the stream has failed,
    // or timeout has passed. Reads the bus meanwhile, so a refusal that only
    // shows once streaming begins (a busy device, a format the device will not
    // take) ends the wait as Failed, with errorText() saying why.
    Wait waitForFrame(std::chrono::milliseconds timeout);

    // The newest frame, or null before the first one and after a failure.
    GstSamplePtr newestSample() const;
    // The newest frame with the count of frames received up to it, read
    // together so the count belongs to that frame.
    struct Newest {
        GstSamplePtr sample;
        std::uint64_t sequence = 0;
    };
    Newest newest() const;
    std::uint64_t framesReceived() const;

    bool hasFailed() const { return failed_; }
    const QString &errorText() const { return errorText_; }

    // The format the source and the capsfilter agreed on, once streaming.
    std::optional<VideoFormat> negotiatedFormat() const;
    // What the source says it can deliver (a caps query on its output).
    GstCapsPtr sourceCaps() const;

    GstElement *sourceElement() const { return source_.get(); }
    // Null unless constructed withBalance.
    GstElement *balanceElement() const { return balance_.get(); }

signals:
    // A new frame is waiting in newestSample(). Coalesced: several frames may
    // have arrived since the last emission.
    void frameReady();
    // The stream stopped on a fault noticed while it ran (unplugged, busy).
    // Emitted at most once; faults returned by start() or seen by
    // waitForFrame() are not emitted again.
    void failed(const QString &message);

private:
    static GstFlowReturn onNewSample(GstAppSink *sink, gpointer self);
    static GstBusSyncReply onBusMessage(GstBus *bus, GstMessage *message, gpointer self);

    void deliverFrameNotice();
    // Reads every queued bus message; returns the fault text if one of them
    // made the stream fail just now.
    std::optional<QString> readBus();
    void failWith(const QString &text);

    GstElementPtr pipeline_;
    GstBusPtr bus_;
    GstElementPtr source_;
    GstElementPtr filter_;
    GstElementPtr balance_;
    GstElementPtr sink_;

    mutable std::mutex frameLock_;
    std::condition_variable frameArrived_;
    GstSamplePtr newest_;
    std::uint64_t frames_ = 0;
    bool noticePending_ = false;

    std::atomic<bool> busNoticePending_{false};
    bool failed_ = false;
    QString errorText_;
};

} // namespace dunel::capture
