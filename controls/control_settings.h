#pragma once

#include "controls/control_device.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace dunel::capture {

// One --control=NAME=VALUE, as typed: checked against the device's controls
// only once the device is open.
struct ControlSetting {
    QString name;
    QString value;
    bool operator==(const ControlSetting &) const = default;
};

// A control's name as V4L2's command-line tools spell it: lower case, each
// run of other characters one underscore, none at either end
// ("Exposure Time, Absolute" → "exposure_time_absolute").
QString v4l2ControlName(const QString &displayName);

// A whole number in plain decimal digits with an optional sign (no blanks,
// no other bases), as command-line values are written; nothing otherwise.
std::optional<std::int64_t> readWholeNumber(const QString &text);

// What text means for control, as applyControlSettings reads it: the value,
// or why it is none.
struct ReadControlValue {
    std::optional<std::int64_t> value;
    QString refusal;
};
ReadControlValue readControlValue(ControlDevice &device, const ControlInfo &control, const QString &text);

// Writes the settings to the device in the order given (auto exposure off
// before the exposure time), reading the controls again after each write
// since one control can enable or change another. A value is a whole number,
// for a boolean also true/false/on/off, for a menu also an entry's name.
// Returns nothing when all were taken, else one line naming the control and
// why: no such control (with the names there are), a value out of range or
// not on the menu, a read-only control, or the device's refusal.
std::optional<QString> applyControlSettings(ControlDevice &device,
                                            const std::vector<ControlSetting> &settings);

} // namespace dunel::capture
