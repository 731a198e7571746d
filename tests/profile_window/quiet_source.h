#pragma once

// A measured source for the profile window on its own, without a camera:
// a spectrometer that names itself and its format and has no controls.

#include "device/capture_error.h"
#include "profile_window/profile_window.h"

#include <memory>

struct QuietSource : dunel::profile_window::MeasuredSource {
    QString deviceName() override { return QStringLiteral("Spectrometer"); }
    QString devicePath() override { return QStringLiteral("/dev/video9"); }
    QString formatText() override { return QStringLiteral("YUY2 640×480 at 30 fps"); }
    std::unique_ptr<dunel::capture::ControlDevice> openControls() override
    {
        throw dunel::capture::CaptureError("no controls");
    }
};
