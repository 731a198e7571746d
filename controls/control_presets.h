#pragma once

#include "controls/control_device.h"
#include "controls/control_settings.h"
#include "controls/remembered_controls.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dunel::capture {

// A preset's controls: named sets of a device's control values, taken from
// it and written back by name. Where presets are kept is the instrument
// store's job; the dialogs reach it through a PresetShelf.

// The values worth keeping: every control the user can set now (not
// read-only, not inactive, not a button), by its V4L2 name, its value in
// words (a menu's entry by its label), in the device's order. An inactive
// control's value is not in force, so it is left out.
std::vector<ControlSetting> currentControlSettings(ControlDevice &device);

// Writes a preset's values in an order that respects inactive controls, as
// a returned camera's are written again (restoreControls): the automatics
// first, then in rounds what became active; every value read back. A name
// the device does not have, or a value it does not take, is refused with
// why, and the others are still written.
RestoredControls applyControlSettingsAsPreset(ControlDevice &device, const std::vector<ControlSetting> &settings);

// The presets of one device, wherever they are kept.
class PresetShelf {
public:
    virtual ~PresetShelf() = default;
    virtual QStringList names() = 0;
    // Nothing when there is no preset of that name.
    virtual std::optional<std::vector<ControlSetting>> controlsOf(const QString &name) = 0;
    // Replaces a preset of that name. Nothing, or the one line why it was
    // not kept.
    virtual std::optional<QString> keep(const QString &name, const std::vector<ControlSetting> &controls) = 0;
};

} // namespace dunel::capture
