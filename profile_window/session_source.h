#pragma once

#include "profile_window/profile_window.h"

namespace dunel::capture {
class CaptureSession;
}

namespace dunel::profile_window {

// The window's view of the capture session the main window's component
// runs on. The session must outlive it.
class SessionSource : public MeasuredSource {
public:
    explicit SessionSource(capture::CaptureSession &session);

    QString deviceName() override;
    QString devicePath() override;
    QString formatText() override;
    std::unique_ptr<capture::ControlDevice> openControls() override;
    capture::CaptureSession *session() override { return &session_; }

private:
    capture::CaptureSession &session_;
};

} // namespace dunel::profile_window
