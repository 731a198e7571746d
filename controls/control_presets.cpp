#include "controls/control_presets.h"

#include "controls/control_lookup.h"

#include <algorithm>
#include <exception>

namespace dunel::capture {

std::vector<ControlSetting> currentControlSettings(ControlDevice &device)
{
    std::vector<ControlSetting> settings;
    for (const ControlInfo &control : device.controls()) {
        if (control.readOnly || control.inactive || control.type == ControlType::Button)
            continue;
        try {
            settings.push_back({v4l2ControlName(control.name), valueInWords(device, control, device.value(control.id))});
        } catch (const std::exception &) {
            // A control that cannot be read now has no value to keep.
        }
    }
    return settings;
}

RestoredControls applyControlSettingsAsPreset(ControlDevice &device, const std::vector<ControlSetting> &settings)
{
    const std::vector<ControlInfo> controls = device.controls();
    ControlMemory memory;
    QStringList refused;
    for (const ControlSetting &setting : settings) {
        const QString wanted = v4l2ControlName(setting.name);
        const auto control = std::find_if(controls.begin(), controls.end(),
                                          [&](const ControlInfo &c) { return v4l2ControlName(c.name) == wanted; });
        if (control == controls.end()) {
            refused << QStringLiteral("%1: the device has no such control").arg(wanted);
            continue;
        }
        // Read against the control as it is now: a range that an automatic
        // changes is checked again when the value is written.
        const ReadControlValue read = readControlValue(device, *control, setting.value);
        if (!read.value) {
            refused << QStringLiteral("%1 %2: %3").arg(control->name, setting.value, read.refusal);
            continue;
        }
        memory.remember(*control, *read.value, setting.value);
    }
    RestoredControls applied = restoreControls(device, memory);
    applied.refused = refused + applied.refused;
    return applied;
}

} // namespace dunel::capture
