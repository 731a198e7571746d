#include "controls/measuring_controls.h"

#include "controls/control_lookup.h"
#include "device/capture_error.h"

#include <linux/videodev2.h>

#include <algorithm>

namespace dunel::capture {
namespace {

struct Wanted {
    std::uint32_t id;
    // The value that means "off" (for a menu, the entry index).
    std::int64_t value;
};

// V4L2's own ids: devices name these controls in many ways, but the ids are
// fixed by the kernel's interface.
constexpr Wanted wanted[] = {
    {V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL},
    {V4L2_CID_EXPOSURE_AUTO_PRIORITY, 0},
    {V4L2_CID_AUTOGAIN, 0},
    {V4L2_CID_AUTO_WHITE_BALANCE, 0},
};

// Exposure priority only matters, and only exists on some cameras, once
// exposure is manual: the list is read again after each write.
bool offered(ControlDevice &device, const ControlInfo &info, std::int64_t value)
{
    if (info.type != ControlType::Menu)
        return value >= info.minimum && value <= info.maximum;
    const auto entries = device.menu(info.id);
    return std::any_of(entries.begin(), entries.end(), [value](const auto &e) { return e.index == value; });
}

} // namespace

std::vector<ControlChange> turnAutomaticsOff(ControlDevice &device)
{
    std::vector<ControlChange> changes;
    for (const Wanted &w : wanted) {
        const auto info = findControl(device.controls(), w.id);
        if (!info || !offered(device, *info, w.value))
            continue;
        ControlChange change;
        change.name = info->name;
        const std::int64_t before = device.value(w.id);
        change.before = valueInWords(device, *info, before);
        if (before != w.value) {
            if (info->readOnly) {
                change.error = QStringLiteral("read-only");
            } else {
                try {
                    device.setValue(w.id, w.value);
                } catch (const capture::CaptureError &e) {
                    change.error = QString::fromUtf8(e.what());
                }
            }
        }
        const std::int64_t after = device.value(w.id);
        change.after = valueInWords(device, *info, after);
        change.changed = after != before;
        changes.push_back(change);
    }
    return changes;
}

} // namespace dunel::capture
