/*
 * Finds a control by id in a list already read, and puts a control's value into words, asking the
 * device for the menu each time a menu value is worded.
 */
#include "controls/control_lookup.h"

#include <algorithm>

namespace dunel::capture {

std::optional<ControlInfo> findControl(const std::vector<ControlInfo> &controls, std::uint32_t id)
{
    const auto it = std::find_if(controls.begin(), controls.end(), [id](const ControlInfo &c) { return c.id == id; });
    if (it == controls.end())
        return std::nullopt;
    // Returned as a copy, so the result outlives the list it came from.
    return *it;
}

QString valueInWords(ControlDevice &device, const ControlInfo &control, std::int64_t value)
{
    switch (control.type) {
    case ControlType::Boolean:
        // Anything other than 0 counts as on.
        return value ? QStringLiteral("on") : QStringLiteral("off");
    case ControlType::Menu:
    case ControlType::IntegerMenu:
        for (const MenuEntry &entry : device.menu(control.id))
            if (entry.index == value)
                return entry.label;
        break;
    case ControlType::Integer:
    case ControlType::Button:
        break;
    }
    return QString::number(value);
}

} // namespace dunel::capture
