/*
 * Lists, reads and writes a V4L2 node's controls through ioctls on one open handle. controls()
 * walks the driver's list and, besides the result, fills raw_ with the driver's own type, flags
 * and default for each id. value() and setValue() look there through raw() to choose the field
 * width and the special cases, and raw() asks the driver itself for an id not yet held. Failed
 * ioctls end in a CaptureError, apart from the codes that merely mark the end of a list or a gap
 * in a menu.
 */
#include "controls/v4l2_control_device.h"

#include "device/v4l2_node.h"
#include "device/capture_error.h"

#include <QFile>

#include <linux/videodev2.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>

namespace dunel::capture {

namespace {

// Pads to eight hex digits, so 0x980913 is shown as 0x00980913.
QString idText(std::uint32_t id)
{
    return QStringLiteral("0x%1").arg(id, 8, 16, QLatin1Char('0'));
}

// Driver strings are fixed-size char arrays, NUL-terminated only when shorter.
QString fixedString(const char *s, std::size_t size)
{
    return QString::fromUtf8(s, static_cast<qsizetype>(::strnlen(s, size)));
}

// For drivers that list controls without the class entries that name them.
QString fallbackClassName(std::uint32_t controlClass)
{
    switch (controlClass) {
    case V4L2_CTRL_CLASS_USER:
        return QStringLiteral("User Controls");
    case V4L2_CTRL_CLASS_CAMERA:
        return QStringLiteral("Camera Controls");
    case V4L2_CTRL_CLASS_IMAGE_SOURCE:
        return QStringLiteral("Image Source Controls");
    case V4L2_CTRL_CLASS_IMAGE_PROC:
        return QStringLiteral("Image Processing Controls");
    default:
        return QStringLiteral("Controls");
    }
}

// Leaves type untouched when it returns false. Both integer widths become Integer, which is why
// Raw keeps the V4L2 type: reading and writing must still tell 32 from 64 bits.
bool mapType(std::uint32_t v4l2Type, ControlType &type)
{
    switch (v4l2Type) {
    case V4L2_CTRL_TYPE_INTEGER:
    case V4L2_CTRL_TYPE_INTEGER64:
        type = ControlType::Integer;
        return true;
    case V4L2_CTRL_TYPE_BOOLEAN:
        type = ControlType::Boolean;
        return true;
    case V4L2_CTRL_TYPE_MENU:
        type = ControlType::Menu;
        return true;
    case V4L2_CTRL_TYPE_INTEGER_MENU:
        type = ControlType::IntegerMenu;
        return true;
    case V4L2_CTRL_TYPE_BUTTON:
        type = ControlType::Button;
        return true;
    default:
        return false;
    }
}

// A driver with a broken menu range must not make us loop for minutes.
constexpr std::int64_t kMaxMenuEntries = 1024;

} // namespace

// The node is opened in the initializer list, so the body only checks the outcome. VIDIOC_QUERYCAP
// serves as the test that a V4L2 driver answers, since other device files open just as well.
V4l2ControlDevice::V4l2ControlDevice(const QByteArray &devicePath)
    : path_(QFile::decodeName(devicePath))
    , node_(devicePath)
{
    if (!node_.isOpen())
        throw CaptureError(QStringLiteral("Cannot open video device %1: %2")
                               .arg(path_, systemErrorText(node_.openError()))
                               .toStdString());
    v4l2_capability cap{};
    if (node_.control(VIDIOC_QUERYCAP, &cap) < 0) {
        // errno is copied before the message is built, because the calls that build it may
        // overwrite it.
        const int err = errno;
        throw CaptureError(QStringLiteral("%1 is not a V4L2 video device: %2")
                               .arg(path_, systemErrorText(err))
                               .toStdString());
    }
}

V4l2ControlDevice::~V4l2ControlDevice() = default;

void V4l2ControlDevice::fail(const QString &what, int err) const
{
    throw CaptureError((what + QStringLiteral(": ") + systemErrorText(err)).toStdString());
}

std::vector<ControlInfo> V4l2ControlDevice::controls()
{
    std::vector<ControlInfo> list;
    std::map<std::uint32_t, QString> classNames;
    std::map<std::uint32_t, Raw> raws;

    // With these flags the driver returns the first control whose id is above the one given, so
    // starting from the bare flags yields the lowest id.
    constexpr std::uint32_t next = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
    v4l2_query_ext_ctrl q{};
    q.id = next;
    std::uint32_t previous = 0;
    for (;;) {
        if (node_.control(VIDIOC_QUERY_EXT_CTRL, &q) < 0) {
            const int err = errno;
            // EINVAL ends the list; ENOTTY is a node with no controls at all.
            if (err == EINVAL || err == ENOTTY)
                break;
            fail(QStringLiteral("Cannot list the controls of %1").arg(path_), err);
        }
        const std::uint32_t id = q.id;
        if (id <= previous) // the driver would have us walk in circles
            break;
        previous = id;
        const QString name = fixedString(q.name, sizeof q.name);

        ControlType type{};
        // A class entry is a heading, not a control: its name is kept for the controls of that
        // class and it is not listed.
        if (q.type == V4L2_CTRL_TYPE_CTRL_CLASS) {
            classNames[V4L2_CTRL_ID2CLASS(id)] = name;
        } else if ((q.flags & V4L2_CTRL_FLAG_DISABLED) == 0 && q.nr_of_dims == 0 &&
                   (q.flags & V4L2_CTRL_FLAG_HAS_PAYLOAD) == 0 && mapType(q.type, type)) {
            ControlInfo info;
            info.id = id;
            info.type = type;
            info.name = name;
            info.controlClass = static_cast<std::uint32_t>(V4L2_CTRL_ID2CLASS(id));
            info.minimum = q.minimum;
            info.maximum = q.maximum;
            info.step = 1;
            if (type == ControlType::Integer && q.step > 1) {
                // The driver's step is unsigned 64-bit; one above the signed maximum would turn
                // negative in the cast, so it is capped there.
                constexpr auto widest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
                info.step = static_cast<std::int64_t>(q.step > widest ? widest : q.step);
            }
            info.defaultValue = q.default_value;
            // A grabbed control is locked while the stream runs: as good as
            // read-only until the next look.
            info.readOnly = (q.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED)) != 0;
            info.inactive = (q.flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
            info.updatesOthers = (q.flags & V4L2_CTRL_FLAG_UPDATE) != 0;
            list.push_back(info);
            raws[id] = Raw{q.type, q.flags, q.minimum, q.maximum, q.default_value, name};
        }

        // Cleared so that nothing from the last answer is sent back, then continued above the id
        // just seen, whether or not that control was listed.
        q = v4l2_query_ext_ctrl{};
        q.id = id | next;
    }

    for (ControlInfo &info : list) {
        const auto it = classNames.find(info.controlClass);
        info.className = it != classNames.end() ? it->second : fallbackClassName(info.controlClass);
    }
    // Replaced only after a complete walk, so a listing that throws leaves the earlier entries in
    // place. References handed out by raw() end here.
    raw_ = std::move(raws);
    return list;
}

// The reference stays valid while other ids are added, as map nodes do not move, but not past the
// next controls() call.
const V4l2ControlDevice::Raw &V4l2ControlDevice::raw(std::uint32_t id)
{
    const auto it = raw_.find(id);
    if (it != raw_.end())
        return it->second;
    v4l2_query_ext_ctrl q{};
    q.id = id;
    if (node_.control(VIDIOC_QUERY_EXT_CTRL, &q) < 0) {
        const int err = errno;
        fail(QStringLiteral("%1 has no control %2").arg(path_, idText(id)), err);
    }
    return raw_[id] = Raw{q.type, q.flags, q.minimum, q.maximum, q.default_value, fixedString(q.name, sizeof q.name)};
}

std::vector<MenuEntry> V4l2ControlDevice::menu(std::uint32_t id)
{
    // The range is asked afresh: some drivers change a menu with the format.
    v4l2_query_ext_ctrl q{};
    q.id = id;
    if (node_.control(VIDIOC_QUERY_EXT_CTRL, &q) < 0) {
        const int err = errno;
        fail(QStringLiteral("%1 has no control %2").arg(path_, idText(id)), err);
    }
    std::vector<MenuEntry> entries;
    if (q.type != V4L2_CTRL_TYPE_MENU && q.type != V4L2_CTRL_TYPE_INTEGER_MENU)
        return entries;
    // Menu indices are 32-bit; a range beyond them, or wider than the cap,
    // is a driver's garbage, cut to what can be asked.
    constexpr std::int64_t lastIndex = std::numeric_limits<std::uint32_t>::max();
    // A range of -3 to 5000 becomes 0 to 1023. If the maximum is below the first index, the loop
    // does not run and the menu is empty.
    const std::int64_t first = std::clamp<std::int64_t>(q.minimum, 0, lastIndex);
    const std::int64_t last = std::min<std::int64_t>({q.maximum, first + kMaxMenuEntries - 1, lastIndex});
    // The index is 64-bit so that stepping past the last 32-bit index ends the loop instead of
    // wrapping to 0.
    for (std::int64_t index = first; index <= last; ++index) {
        v4l2_querymenu m{};
        m.id = id;
        m.index = static_cast<std::uint32_t>(index);
        if (node_.control(VIDIOC_QUERYMENU, &m) < 0) {
            const int err = errno;
            if (err == EINVAL) // a gap in the menu: the driver does not offer this index
                continue;
            fail(QStringLiteral("Cannot read the menu of control %1 of %2").arg(idText(id), path_), err);
        }
        QString label;
        // Label and number share a union in v4l2_querymenu, so the control's type decides which
        // one may be read.
        if (q.type == V4L2_CTRL_TYPE_INTEGER_MENU) {
            const std::int64_t v = m.value;
            label = QString::number(v);
        } else {
            char name[sizeof m.name];
            std::memcpy(name, m.name, sizeof name);
            label = fixedString(name, sizeof name);
        }
        entries.push_back(MenuEntry{index, label});
    }
    return entries;
}

std::int64_t V4l2ControlDevice::value(std::uint32_t id)
{
    const Raw &r = raw(id);
    // Neither a button nor a write-only control has a current value to fetch, so both are answered
    // without asking the driver.
    if (r.type == V4L2_CTRL_TYPE_BUTTON)
        return 0;
    if (r.flags & V4L2_CTRL_FLAG_WRITE_ONLY)
        return r.defaultValue;
    v4l2_ext_control c{};
    c.id = id;
    v4l2_ext_controls cs{};
    cs.which = V4L2_CTRL_ID2WHICH(id);
    cs.count = 1;
    cs.controls = &c;
    if (node_.control(VIDIOC_G_EXT_CTRLS, &cs) < 0) {
        const int err = errno;
        fail(QStringLiteral("Cannot read “%1” from %2").arg(r.name, path_), err);
    }
    // The two fields overlap in a union; the one matching the driver's type must be read.
    return r.type == V4L2_CTRL_TYPE_INTEGER64 ? c.value64 : c.value;
}

void V4l2ControlDevice::setValue(std::uint32_t id, std::int64_t value)
{
    const Raw &r = raw(id);
    v4l2_ext_control c{};
    c.id = id;
    if (r.type == V4L2_CTRL_TYPE_INTEGER64) {
        c.value64 = value;
    } else {
        // The field is 32-bit: without this check 4294967297 would be narrowed to 1 and written as
        // if asked for.
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            throw CaptureError(QStringLiteral("Cannot set “%1” to %2 on %3: the value is out of range")
                                   .arg(r.name, QString::number(value), path_)
                                   .toStdString());
        c.value = static_cast<std::int32_t>(value);
    }
    v4l2_ext_controls cs{};
    cs.which = V4L2_CTRL_ID2WHICH(id);
    cs.count = 1;
    cs.controls = &c;
    if (node_.control(VIDIOC_S_EXT_CTRLS, &cs) < 0) {
        const int err = errno;
        // A button's value means nothing, so the message leaves it out.
        if (r.type == V4L2_CTRL_TYPE_BUTTON)
            fail(QStringLiteral("Cannot trigger “%1” on %2").arg(r.name, path_), err);
        fail(QStringLiteral("Cannot set “%1” to %2 on %3").arg(r.name, QString::number(value), path_), err);
    }
}

} // namespace dunel::capture
