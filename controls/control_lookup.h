#pragma once

#include "controls/control_device.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace dunel::capture {

// The control with this id in a list the device gave, if it has one.
std::optional<ControlInfo> findControl(const std::vector<ControlInfo> &controls, std::uint32_t id);

// A control's value as a person reads it: a menu's entry by its label (an
// integer menu's label is the number it stands for), a boolean as on or off,
// anything else, or a menu value without an entry, as the number.
QString valueInWords(ControlDevice &device, const ControlInfo &control, std::int64_t value);

} // namespace dunel::capture
