#pragma once

#include "controls/control_device.h"
#include "device/v4l2_node.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>

namespace dunel::capture {

// The controls of a V4L2 device node (brightness, exposure, white balance...),
// read and written straight through the node's ioctls. It opens the node a
// second time beside the stream, which V4L2 allows: controls can be changed
// while another file handle captures.
//
// Only the control types the dialogs can edit are listed: integers (32 and
// 64 bit), booleans, menus, integer menus and buttons. Strings, bitmasks,
// arrays and compound controls are left out, as are disabled controls.
class V4l2ControlDevice : public ControlDevice {
public:
    // Throws CaptureError, naming the path, when the node cannot be opened or
    // does not answer as a V4L2 device. The path is the system's bytes.
    explicit V4l2ControlDevice(const QByteArray &devicePath);
    ~V4l2ControlDevice() override;

    V4l2ControlDevice(const V4l2ControlDevice &) = delete;
    V4l2ControlDevice &operator=(const V4l2ControlDevice &) = delete;

    // Each of these throws CaptureError when the device stops answering
    // (unplugged) or, for menu/value/setValue, when id is not one of its
    // controls. value() of a write-only control is its default, of a button 0.
    std::vector<ControlInfo> controls() override;
    std::vector<MenuEntry> menu(std::uint32_t id) override;
    std::int64_t value(std::uint32_t id) override;
    void setValue(std::uint32_t id, std::int64_t value) override;

private:
    // What reading and writing one control needs to know beyond ControlInfo.
    struct Raw {
        std::uint32_t type = 0;
        std::uint32_t flags = 0;
        std::int64_t minimum = 0;
        std::int64_t maximum = 0;
        std::int64_t defaultValue = 0;
        QString name;
    };

    const Raw &raw(std::uint32_t id);
    [[noreturn]] void fail(const QString &what, int err) const;

    QString path_; // for messages
    V4l2Node node_;
    std::map<std::uint32_t, Raw> raw_;
};

} // namespace dunel::capture
