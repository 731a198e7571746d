#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace dunel::capture {

enum class ControlType { Integer, Boolean, Menu, IntegerMenu, Button };

// One adjustable control as the device describes it. Controls of one class
// (user, camera, ...) share controlClass, whose display name is className.
struct ControlInfo {
    std::uint32_t id = 0;
    ControlType type = ControlType::Integer;
    QString name;
    std::uint32_t controlClass = 0;
    QString className;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    std::int64_t step = 1;
    std::int64_t defaultValue = 0;
    bool readOnly = false;
    bool inactive = false;
    // Writing this control may change what other controls offer or allow
    // (auto exposure switching manual exposure on and off).
    bool updatesOthers = false;
};

struct MenuEntry {
    std::int64_t index = 0;
    QString label;
};

// The control list of a capture source. The V4L2 implementation talks to a
// device node; the test pattern's maps the same calls onto pipeline elements;
// tests give a table.
class ControlDevice {
public:
    virtual ~ControlDevice() = default;
    // Current list and state; read again after a write to pick up changes
    // one control makes to another.
    virtual std::vector<ControlInfo> controls() = 0;
    virtual std::vector<MenuEntry> menu(std::uint32_t id) = 0;
    virtual std::int64_t value(std::uint32_t id) = 0;
    // Throws CaptureError when the device refuses the value.
    // A Button has no state: any setValue presses it (the source dialog
    // writes 1) and value() of a Button is 0.
    virtual void setValue(std::uint32_t id, std::int64_t value) = 0;
};

} // namespace dunel::capture
