#pragma once

#include "controls/control_device.h"
#include "device/capture_error.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dunel::test {

// A ControlDevice made of a table. Every setValue is recorded, refused ones
// included; ids in `refused` throw as a driver would, read-only controls throw
// too. onWrite runs after a stored write, to let one control change another
// (auto exposure switching exposure on and off).
class FakeControlDevice : public capture::ControlDevice {
public:
    struct Control {
        capture::ControlInfo info;
        std::int64_t value = 0;
        std::vector<capture::MenuEntry> menu;
    };
    using Write = std::pair<std::uint32_t, std::int64_t>;

    explicit FakeControlDevice(std::vector<Control> initial)
        : table(std::move(initial))
    {}

    std::vector<Control> table;
    std::vector<Write> writes;
    std::set<std::uint32_t> refused;
    std::function<void(FakeControlDevice &, std::uint32_t id, std::int64_t value)> onWrite;
    int controlsCalls = 0;

    Control &at(std::uint32_t id)
    {
        const auto it = std::find_if(table.begin(), table.end(), [id](const Control &c) { return c.info.id == id; });
        if (it == table.end())
            throw capture::CaptureError("fake device has no control " + std::to_string(id));
        return *it;
    }

    std::vector<capture::ControlInfo> controls() override
    {
        ++controlsCalls;
        std::vector<capture::ControlInfo> list;
        for (const Control &c : table)
            list.push_back(c.info);
        return list;
    }
    std::vector<capture::MenuEntry> menu(std::uint32_t id) override { return at(id).menu; }
    std::int64_t value(std::uint32_t id) override
    {
        Control &c = at(id);
        return c.info.type == capture::ControlType::Button ? 0 : c.value;
    }
    void setValue(std::uint32_t id, std::int64_t v) override
    {
        writes.emplace_back(id, v);
        Control &c = at(id);
        if (refused.count(id) || c.info.readOnly)
            throw capture::CaptureError("fake device refused " + std::to_string(v) + " for " +
                                        c.info.name.toStdString());
        if (c.info.type != capture::ControlType::Button)
            c.value = v;
        if (onWrite)
            onWrite(*this, id, v);
    }
};

} // namespace dunel::test
