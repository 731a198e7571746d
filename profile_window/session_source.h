#pragma once

#include "profile_window/profile_window.h"

#include <functional>

namespace dunel::capture {
class CaptureSession;
}

namespace dunel::profile_window {

// The window's view of the capture session the main window's component
// runs on. The session must outlive it.
class SessionSource : public MeasuredSource {
public:
    // What the window's own sampling needs to know of the main window's
    // cycle: whether its ticks are due, and its interval. Without them the
    // window is fed by whoever shows it frames, and samples nothing itself.
    struct Cycle {
        std::function<bool()> ticking;
        std::function<std::chrono::milliseconds()> interval;
    };
    explicit SessionSource(capture::CaptureSession &session, Cycle cycle = {});

    QString deviceName() override;
    QString devicePath() override;
    QString formatText() override;
    std::unique_ptr<capture::ControlDevice> openControls() override;
    capture::CaptureSession *session() override { return &session_; }
    bool ticksFeed() override;
    std::chrono::milliseconds cycleInterval() override;
    capture::FrameBand grabBand(const capture::BandRows &rows) override;

private:
    capture::CaptureSession &session_;
    Cycle cycle_;
};

} // namespace dunel::profile_window
