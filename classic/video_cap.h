#pragma once

#include "device/capture_error.h"
#include "frames/grabbed_frame.h"

#include <QString>
#include <QWidget>

#include <cstdint>

namespace dunel::capture {
class CaptureSession;
}

namespace dunel::classic {

// The capture component the main window hosts. It is a widget because, like
// the control it stands in for, it draws the live preview in its own area;
// everything else the window needs of it goes through these seven operations.
// Every operation is synchronous and must be called on the GUI thread.
class VideoCap : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~VideoCap() override = default;

    // Non-zero (a check box's 1, or Boolean true as all 16 bits set) shows the
    // live preview; 0 stops it.
    virtual void setPreview(std::int16_t on) = 0;
    // Frames per second for the preview; 0 or less holds the last frame.
    virtual void setPreviewRate(double fps) = 0;
    // Number of capture drivers. Wider than 16 bits on purpose: the caller
    // narrows it and must see an overflow rather than a silently wrapped count.
    virtual std::int32_t driverCount() = 0;
    // Display name of driver n, 0 <= n < driverCount().
    virtual QString driverName(std::int16_t n) = 0;
    virtual void formatDialog() = 0;
    virtual void sourceDialog() = 0;
    // On return the system clipboard holds the newest frame as an image.
    // Throws CaptureError when it cannot: no device, no frame, or another
    // program keeping the clipboard.
    virtual void grabToClipboard() = 0;

    // Beside the seven operations, for what the program grew around them.
    // The frame the last grabToClipboard() put on the clipboard, numbered and
    // named (GrabbedFrame); a null image before the first grab, after a
    // failed one, and from a component that keeps nothing of its grabs.
    virtual capture::GrabbedFrame lastGrab() { return {}; }
    // The device and format the component grabs from now, as lastGrab()
    // names them; nothing from a stand-in.
    virtual capture::FrameOrigin origin() { return {}; }
    // The device and stream behind the component, for the windows that
    // measure and adjust them; none behind a stand-in.
    virtual capture::CaptureSession *captureSession() { return nullptr; }

signals:
    // An asynchronous fault of the device or the stream, in words for the user.
    void failed(const QString &message);
    // Something the user should know that is no fault (no camera found), in
    // one line.
    void noticed(const QString &message);
};

} // namespace dunel::classic
