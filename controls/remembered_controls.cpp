/*
 * Carries the user's control settings over from one device object to the next. Writes go through a
 * wrapping device to the real one and, once accepted, into a shared memory that holds one entry
 * per control. restoreControls later replays those entries on a device in rounds, because one
 * write can unlock another control, then reads each back and sorts it into restored or refused.
 */
#include "controls/remembered_controls.h"

#include "controls/control_lookup.h"
#include "device/capture_error.h"

#include <algorithm>
#include <map>

namespace dunel::capture {

namespace {

QString withValue(const ControlMemory::Entry &entry)
{
    return QStringLiteral("%1 %2").arg(entry.name, entry.shown);
}

} // namespace

void ControlMemory::remember(const ControlInfo &info, std::int64_t value, const QString &inWords)
{
    if (info.type == ControlType::Button)
        return;
    const QString shown = inWords.isEmpty() ? QString::number(value) : inWords;
    const auto known = std::find_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.id == info.id; });
    // A control set again keeps its place and only its value and wording change: mode 1, exposure
    // 200, then exposure 300 leaves two entries, the second holding 300.
    if (known != entries_.end()) {
        known->value = value;
        known->shown = shown;
        return;
    }
    entries_.push_back({info.id, info.name, value, shown, info.updatesOthers});
}

RememberingControlDevice::RememberingControlDevice(std::unique_ptr<ControlDevice> device,
                                                   std::shared_ptr<ControlMemory> memory)
    : device_(std::move(device))
    , memory_(std::move(memory))
{
}

std::vector<ControlInfo> RememberingControlDevice::controls()
{
    return device_->controls();
}

std::vector<MenuEntry> RememberingControlDevice::menu(std::uint32_t id)
{
    return device_->menu(id);
}

std::int64_t RememberingControlDevice::value(std::uint32_t id)
{
    return device_->value(id);
}

void RememberingControlDevice::setValue(std::uint32_t id, std::int64_t value)
{
    device_->setValue(id, value); // a refusal throws: nothing to keep
    // Listed after the write, so the flags and wording fit the device's new state. What is kept is
    // the value asked for, even if the driver settled on another.
    if (const auto info = findControl(device_->controls(), id))
        memory_->remember(*info, value, valueInWords(*device_, *info, value));
}

RestoredControls restoreControls(ControlDevice &device, const ControlMemory &memory)
{
    RestoredControls outcome;
    // These point into memory's own vector, so no entry may be added to memory while this function
    // runs.
    std::vector<const ControlMemory::Entry *> pending;
    for (const auto &entry : memory.entries())
        pending.push_back(&entry);
    // Automatics first, each in the order the user set them.
    std::stable_partition(pending.begin(), pending.end(), [](const auto *e) { return e->gatesOthers; });

    std::map<std::uint32_t, QString> failures;
    std::vector<const ControlMemory::Entry *> written;
    // Ends because progress is set only when a write attempt takes an entry out of pending. With
    // auto-exposure ahead of an inactive exposure time, the first write refreshes the listing and
    // the second can follow in the same round.
    for (bool progress = true; progress && !pending.empty();) {
        progress = false;
        auto controls = device.controls();
        for (auto it = pending.begin(); it != pending.end();) {
            const auto &entry = **it;
            const auto info = findControl(controls, entry.id);
            if (!info) {
                failures[entry.id] = QStringLiteral("%1: the camera no longer has it").arg(withValue(entry));
                it = pending.erase(it);
                continue;
            }
            if (info->inactive || info->readOnly) {
                ++it;
                continue;
            }
            try {
                device.setValue(entry.id, entry.value);
                written.push_back(&entry);
            } catch (const CaptureError &error) {
                failures[entry.id] = QStringLiteral("%1: %2").arg(withValue(entry), QString::fromUtf8(error.what()));
            }
            // A refused value leaves the list as well, so it is tried once and not again in later
            // rounds.
            it = pending.erase(it);
            progress = true;
            // One control can switch others on or off.
            if (entry.gatesOthers || info->updatesOthers)
                controls = device.controls();
        }
    }
    for (const auto *entry : pending)
        failures[entry->id] = QStringLiteral("%1: still inactive").arg(withValue(*entry));

    // Read back only after all writes, since a later one can alter an earlier control. A gain
    // written as 77 that now reads 64 is reported as refused.
    for (const auto *entry : written) {
        try {
            const std::int64_t now = device.value(entry->id);
            if (now == entry->value)
                outcome.restored.push_back(withValue(*entry));
            else
                failures[entry->id] = QStringLiteral("%1: reads back %2").arg(withValue(*entry), QString::number(now));
        } catch (const CaptureError &error) {
            failures[entry->id] = QStringLiteral("%1: %2").arg(withValue(*entry), QString::fromUtf8(error.what()));
        }
    }
    // In the order the user set them.
    for (const auto &entry : memory.entries())
        if (const auto failure = failures.find(entry.id); failure != failures.end())
            outcome.refused.push_back(failure->second);
    return outcome;
}

} // namespace dunel::capture
