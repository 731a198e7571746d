#pragma once

#include "device/capture_error.h"
#include "controls/control_device.h"

#include <string>

namespace dunel::capture {

// The control list of a source that has none (a picture or video file).
class NoControls : public ControlDevice {
public:
    std::vector<ControlInfo> controls() override { return {}; }
    std::vector<MenuEntry> menu(std::uint32_t) override { return {}; }
    std::int64_t value(std::uint32_t id) override { refuse(id); }
    void setValue(std::uint32_t id, std::int64_t) override { refuse(id); }

private:
    [[noreturn]] static void refuse(std::uint32_t id)
    {
        throw CaptureError("A file has no controls (asked for id " + std::to_string(id) + ").");
    }
};

} // namespace dunel::capture
