#pragma once

#include "frames/frame_conversion.h"
#include "frames/frame_damage.h"
#include "handles/gst_ptr.h"
#include "frames/preview_plan.h"
#include "formats/video_format.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <gst/app/gstappsink.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <memory>
#include <optional>

namespace dunel::capture {

class StrayHandleWatch;

// One running capture pipeline:
//   source → [stage] → capsfilter → appsink
// The stage is what a source adds before it delivers (the test pattern's
// balance and encoder, test_pattern/pattern_stage.h). The appsink keeps only
// the newest frame, as the source delivered it (raw or JPEG): nothing is
// decoded or converted until someone asks for the picture, and then only
// that frame, once (newestImage), or at the size it is shown at
// (newestPreview). A buffer that holds no whole picture
// (whole_picture.h) is not a frame: it is neither kept nor counted. A format
// the converter cannot read (frame_conversion.h) is converted in the
// pipeline instead:
//   source → [stage] → capsfilter → [decodebin | jpegdec] → videoconvert → appsink
//
// Threads: the streaming thread only stores the newest sample and posts one
// queued notification (never another while one is pending); bus messages are
// only relayed to the GUI thread, which reads them. Everything public is for
// the GUI thread.
class FrameSource : public QObject {
    Q_OBJECT
public:
    // Takes the source element and the stage (null: none), each with one
    // "src" pad and the stage with one "sink" pad. filter may be null: then
    // the source negotiates raw video freely. Throws CaptureError when a
    // needed element is not installed or the pipeline cannot be linked.
    FrameSource(GstElementPtr source, GstCapsPtr filter, GstElementPtr stage = nullptr, QObject *parent = nullptr);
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
    // Blocks like waitForFrame() until the newest frame is one the device
    // captured after this call, by the frames' own timestamps. Frames the
    // driver had already queued are passed over, so a setting written just
    // before shows in every frame from here on.
    Wait waitForFrameCapturedFromNow(std::chrono::milliseconds timeout);

    // The newest frame as delivered, or null before the first one and after
    // a failure.
    GstSamplePtr newestSample() const;
    // The newest frame with the count of frames received up to it, read
    // together so the count belongs to that frame, and when it arrived.
    struct Newest {
        GstSamplePtr sample;
        std::uint64_t sequence = 0;
        SteadyClock::time_point arrived{};
        // Since the frame before it; zero for the first.
        SteadyClock::duration sincePrevious{};
    };
    Newest newest() const;
    std::uint64_t framesReceived() const;
    // Frames refused as damaged (frame_damage.h): never the newest frame,
    // so never grabbed, previewed, sampled or recorded. Also a JPEG that
    // passed those checks and failed in its decoding: that one was the
    // newest, but no picture of it is ever given.
    std::uint64_t damagedFrames() const;

    // The newest frame in 32-bit RGB at its full size. Converted on the first
    // call for a frame; later calls for the same frame return that same image
    // (shared, not copied) until a newer frame replaces it. Null when there is
    // no frame or it cannot be read (a JPEG that fails to decode is then
    // counted and told as damaged, once).
    struct Converted {
        QImage image;
        std::uint64_t sequence = 0; // as in Newest
    };
    Converted newestImage();
    // A frame for an area of that size (FrameConverter::forArea): the
    // newest, or the one newestImage() converted last if that is newer than
    // any shown before and arrived at most oldestShown ago
    // (previewSharesConversion). Calls prepareForGrab() first. A frame
    // converted whole for an area at least its size is kept for
    // newestImage() as if a grab had converted it.
    QImage newestPreview(QSize area, SteadyClock::duration oldestShown = {});
    // The rows of the newest frame a consumer reads (frame_band.h), shared
    // from the full-size conversion when there is one of this frame, else
    // read on their own. A frame whose band cannot be decoded is counted as
    // damaged (damagedFrame(), damagedFrames()) and never sampled: the band
    // of the last good frame stands in when it holds these rows, else the
    // band is undecodable.
    FrameBand newestBand(const BandRows &rows);
    // Decodes the newest frame whole, for newestImage() to share, when it is
    // compressed, grabs keep a steady interval and the next one is due
    // before another frame arrives (GrabCadence); nothing otherwise. In one
    // piece, as nobody waits on it: less CPU than the bands a waiting grab
    // decodes in.
    void prepareForGrab();
    // How many times a frame has gone through the converter, for tests and
    // diagnostics.
    std::uint64_t conversions() const { return conversions_; }

    // Whether frameReady() is emitted (it is at first). A stream sampled on
    // its own schedule needs no notice of every frame, and each notice wakes
    // the GUI thread.
    void setFrameNotices(bool wanted);

    bool hasFailed() const { return failed_; }
    const QString &errorText() const { return errorText_; }

    // The format the source and the capsfilter agreed on, once streaming.
    std::optional<VideoFormat> negotiatedFormat() const;
    // What the source says it can deliver (a caps query on its output).
    GstCapsPtr sourceCaps() const;

    GstElement *sourceElement() const { return source_.get(); }

signals:
    // A new frame is waiting in newestSample(). Coalesced: several frames may
    // have arrived since the last emission.
    void frameReady();
    // The stream stopped on a fault noticed while it ran (unplugged, busy).
    // Emitted at most once; faults returned by start() or seen by
    // waitForFrame() are not emitted again.
    void failed(const QString &message);
    // A damaged frame arrived and was dropped; one per frame.
    void damagedFrame(dunel::capture::FrameDamage damage);

private:
    static GstFlowReturn onNewSample(GstAppSink *sink, gpointer self);
    static GstBusSyncReply onBusMessage(GstBus *bus, GstMessage *message, gpointer self);

    void deliverFrameNotice();
    // The newest frame, a JPEG, failed to decode: counted and told once.
    void noteUndecodable(const GstSamplePtr &sample, std::uint64_t sequence);
    // Reads every queued bus message; returns the fault text if one of them
    // made the stream fail just now.
    std::optional<QString> readBus();
    void failWith(const QString &text);
    // After the pipeline has stopped: drops our frames and lets go of any
    // handle on the device that the source left behind (stray_handles.h).
    void releaseDevice();

    GstElementPtr pipeline_;
    GstBusPtr bus_;
    GstElementPtr source_;
    GstElementPtr filter_;
    GstElementPtr sink_;
    std::unique_ptr<StrayHandleWatch> strays_;

    mutable std::mutex frameLock_;
    std::condition_variable frameArrived_;
    GstSamplePtr newest_;
    std::uint64_t frames_ = 0;
    std::uint64_t damaged_ = 0;
    std::uint64_t undecodable_ = 0; // GUI thread: the sequence told last
    SteadyClock::time_point newestArrived_{};
    SteadyClock::duration sincePrevious_{};
    bool noticePending_ = false;
    bool noticesWanted_ = true;

    // GUI thread only: the last full-size conversion and the frame it was
    // made from (number 0: none).
    FrameConverter converter_;
    QImage converted_;
    StampedFrame convertedFrame_;
    std::uint64_t lastPreviewed_ = 0;
    // The last band read.
    FrameBand band_;
    GrabCadence grabs_;
    std::uint64_t conversions_ = 0;

    std::atomic<bool> busNoticePending_{false};
    bool failed_ = false;
    QString errorText_;
};

} // namespace dunel::capture
