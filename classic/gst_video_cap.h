#pragma once

#include "capture/capture_session.h"
#include "controls/control_device.h"
#include "capture/source_choice.h"
#include "formats/video_format.h"
#include "classic/video_cap.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace dunel::classic {

// The VideoCap on GStreamer: a CaptureSession (capture_session.h) with the
// preview, the dialogs and the clipboard around it. The device opens when the
// event loop first runs after construction (so a fault can be reported
// through failed() once the window has connected to it), or earlier if an
// operation needs it.
//
// Preview: off until setPreview(non-zero); rate 30 fps until set. Stopping the
// preview, or a rate of 0 or less, freezes the area on the last picture shown.
// After a device fault the stream stays stopped: the area keeps its last
// picture, grabs leave the clipboard alone, and choosing a format in the
// format dialog tries the device again.
class GstVideoCap : public VideoCap {
    Q_OBJECT
public:
    explicit GstVideoCap(capture::SourceChoice source, QWidget *parent = nullptr);
    ~GstVideoCap() override;

    void setPreview(std::int16_t on) override;
    void setPreviewRate(double fps) override;
    std::int32_t driverCount() override;
    QString driverName(std::int16_t n) override;
    void formatDialog() override;
    void sourceDialog() override;
    void grabToClipboard() override;

    // The newest frame at its natural size (shares the pipeline's buffer);
    // null with no device, after a fault, or if no frame came within the
    // first-frame wait.
    QImage grabImage();
    capture::GrabbedFrame lastGrab() override;
    capture::FrameOrigin origin() override;
    // What the current source offers, in the format dialog's order; empty
    // with no device.
    capture::VideoFormats formats();
    std::optional<capture::VideoFormat> currentFormat();
    // Switches the stream to format and waits (bounded) for its first frame.
    // A format the device refuses is reported through failed() and the stream
    // goes back to the format it had. Returns whether format is now in use.
    bool applyFormat(const capture::VideoFormat &format);
    // "Test pattern", or the device's display name (its node path if the
    // system does not know it).
    QString deviceName() const;
    // A stream is open and has not failed.
    bool isStreaming() const;

    capture::CaptureSession *captureSession() override { return &session(); }
    // The same, for code that knows this component.
    capture::CaptureSession &session();

    // Counters for tests and diagnostics.
    std::uint64_t presentedFrames() const;
    std::uint64_t receivedFrames() const;
    std::uint64_t convertedFrames() const;

    QSize sizeHint() const override;

protected:
    // The modal steps, replaceable so tests can choose without a person.
    // Returns the chosen format, or nothing when the user cancels.
    virtual std::optional<capture::VideoFormat> chooseFormat(const QString &deviceName, const capture::VideoFormats &formats,
                                                    int currentIndex);
    virtual void runSourceDialog(const QString &deviceName, capture::ControlDevice &device);

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;

    void onFrameReady();
    void present();
};

} // namespace dunel::classic
