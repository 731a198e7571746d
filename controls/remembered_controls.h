#pragma once

#include "controls/control_device.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace dunel::capture {

// The control values the user set in this run, one per control (the last),
// in the order the controls were first set: a camera that is unplugged and
// plugged in again comes back with its controls at their defaults, and an
// exposure locked for a measurement must not silently return to automatic.
class ControlMemory {
public:
    struct Entry {
        std::uint32_t id = 0;
        QString name;
        std::int64_t value = 0;
        // The value in words (valueInWords).
        QString shown;
        // Writing it changes what others allow (an automatic).
        bool gatesOthers = false;
    };

    // Buttons hold no state and are not kept. Without inWords the value is
    // shown as its number.
    void remember(const ControlInfo &info, std::int64_t value, const QString &inWords = {});
    const std::vector<Entry> &entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<Entry> entries_;
};

// A control device that keeps every value written through it, once the
// device took it, in memory.
class RememberingControlDevice : public ControlDevice {
public:
    RememberingControlDevice(std::unique_ptr<ControlDevice> device, std::shared_ptr<ControlMemory> memory);

    std::vector<ControlInfo> controls() override;
    std::vector<MenuEntry> menu(std::uint32_t id) override;
    std::int64_t value(std::uint32_t id) override;
    void setValue(std::uint32_t id, std::int64_t value) override;

private:
    std::unique_ptr<ControlDevice> device_;
    std::shared_ptr<ControlMemory> memory_;
};

// What writing the remembered values again gave: "Gain 77" for each value
// in force (read back), and for each one that is not, its name and why.
struct RestoredControls {
    QStringList restored;
    QStringList refused;
};

// Writes memory's values to device in an order that respects inactive
// controls: the automatics first (auto-exposure to manual before the
// exposure time it gates), then in rounds whatever is active by then, until
// a round writes nothing; a value still inactive after that is refused.
// Every value is read back afterwards.
RestoredControls restoreControls(ControlDevice &device, const ControlMemory &memory);

} // namespace dunel::capture
