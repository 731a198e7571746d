#pragma once

#include "controls/control_device.h"
#include "handles/gst_ptr.h"
#include "capture/source_choice.h"
#include "formats/video_format.h"
#include "frames/frame_band.h"
#include "frames/frame_damage.h"
#include "frames/grabbed_frame.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace dunel::capture {

// A capture device and its running stream, without any widget: the window's
// capture component and the headless profile stream are both built on it.
// Everything public is for the thread the session lives on.
//
// The device opens on open(), or when an operation first needs it. A camera
// starts in the format preferredStartFormat() (format_caps.h) picks from what
// it offers; the test pattern starts at 640×480, 30 fps. After a device fault
// the stream stays stopped, grabs return nothing, and applyFormat() tries the
// device again. A V4L2 camera that stopped while streaming (unplugged) is
// watched for: when the device monitor announces it again (same bus
// information and card name, any node), the stream restarts in the format it
// had, the controls the user set through openControls() are written again,
// and failed() says that it is back and which settings are in force again.
// Damaged frames (frame_damage.h) never become a frame; notice() tells them
// once per episode.
class CaptureSession : public QObject {
    Q_OBJECT
public:
    explicit CaptureSession(SourceChoice source, QObject *parent = nullptr);
    ~CaptureSession() override;

    // Opens the device once; later calls do nothing. A fault arrives through
    // failed(), so connect to it first.
    void open();

    // Whether there is a device to open at all (false: the default device was
    // asked for and the system lists none).
    bool hasDevice();
    // "Test pattern", or the device's display name (its node path if the
    // system does not know it).
    QString deviceName();
    // The V4L2 node, empty for the test pattern or a device known by no node.
    QString devicePath();
    bool isTestPattern() const;
    // A source of the program's own (the test pattern, the simulated
    // spectrometer, a file): no system device, no V4L2 node.
    bool isBuiltIn() const;
    // A stream is open and has not failed.
    bool isStreaming() const;

    // What the device offers, in the format dialog's order; empty with no
    // device.
    VideoFormats formats();
    // Why formats a source could deliver are left out of formats(), in
    // words (the simulated spectrometer's 4K frame for optics that turn
    // back within it); empty when none are.
    QString formatsWithheld();
    std::optional<VideoFormat> currentFormat();
    // The same in words (describeFormat), as the frame feed names every
    // frame: asked of the stream once per stream, not on every call.
    QString formatText();
    // Switches the stream to format and waits (bounded) for its first frame.
    // A format the device refuses is reported through failed() and the stream
    // goes back to the format it had. Returns whether format is now in use.
    bool applyFormat(const VideoFormat &format);

    // The device's adjustable controls (a V4L2 node's, or the test pattern's
    // elements). Throws CaptureError when they cannot be reached: no stream,
    // or a device without a V4L2 node.
    std::unique_ptr<ControlDevice> openControls();

    // The newest frame at its natural size in 32-bit RGB, converted once per
    // frame and shared by every caller until a newer frame replaces it.
    // Just after the device opens it waits (bounded) for the first frame.
    // Null image with no device, after a fault, or when no frame came.
    GrabbedFrame grabFrame();
    // Only the rows of the newest frame a consumer reads (frame_band.h,
    // FrameSource::newestBand), waiting for the first frame as grabFrame()
    // does: what headless consumers sample. No band (isValid() false) with
    // no device, after a fault, or when no frame came.
    FrameBand grabBand(const BandRows &rows);
    // Waits (bounded) until the stream delivers a frame the device captured
    // after this call, so that controls just written show in every later
    // grab. False when the stream failed or no such frame came in time.
    bool waitForFrameCapturedFromNow();
    // The newest frame as grabFrame() gives it, without waiting; null when
    // there is none yet.
    QImage newestImage();
    // A frame for a picture of about area's size: the newest, converted (or
    // decoded) at that size, or the grab's image when it has this frame or
    // a frame not shown yet that arrived at most oldestShown ago
    // (FrameSource::newestPreview).
    QImage previewImage(QSize area, std::chrono::nanoseconds oldestShown = {});
    // Converts the newest frame ahead of a grab that is due before the next
    // frame (FrameSource::prepareForGrab).
    void prepareForGrab();
    // Frames converted so far in this stream (grabs and preview), for tests
    // and diagnostics: a frame nobody looks at is never converted.
    std::uint64_t conversions() const;

    std::uint64_t receivedFrames() const;

    // The fault failed() last told while the stream is down (a device that
    // did not open or that stopped); empty while it streams.
    QString standingFault() const;

signals:
    // A new frame is waiting; coalesced, several may have arrived since.
    // Sent only while something is connected to it: the stream does not wake
    // this thread for frames that only grabs read.
    void frameReady();
    // A fault of the device or the stream, in words for the user; also the
    // word that an unplugged camera is back, which goes to the same report.
    void failed(const QString &message);
    // Word for the user of what is no fault of the stream, which goes on:
    // damaged frames that were skipped, once per episode.
    void notice(const QString &message);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;

    void onStreamFailed(const QString &message);
    // Opens the device and waits for its first frame; false with no stream.
    bool readyToGrab();
    void onDamagedFrame(FrameDamage damage);
    void scheduleDamageReport();
    void reportDamage(const std::optional<DamageEpisodes::Episode> &episode);
    // Writes what the user set again to a camera that came back; the words
    // for the report, empty when the user set nothing.
    QString restoreUserControls();
    // The lost camera is back at node.
    void resumeOn(const QByteArray &node);
    std::optional<QString> openStream(const std::optional<VideoFormat> &format);
    bool frameNoticesWanted() const;
};

} // namespace dunel::capture
