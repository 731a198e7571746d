#pragma once

// What the driver itself says, through a handle of the test's own on a
// device node, and which handles this process holds on a node.

#include "device/v4l2_node.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A handle of the test's own on a device node, beside whatever the program
// holds open, for what the driver itself says. The handle is the capture
// core's V4l2Node, which opens the node and closes it when it goes.
class CameraNode {
public:
    explicit CameraNode(const QString &path)
        : node_(path.toLocal8Bit())
    {
    }

    bool isOpen() const { return node_.isOpen(); }
    std::string openError() const { return dunel::capture::systemErrorText(node_.openError()).toStdString(); }
    // -1 with errno on failure; asked again when a signal interrupts it.
    int ioctl(unsigned long request, void *argument) const { return node_.control(request, argument); }

    std::optional<v4l2_capability> capability() const
    {
        v4l2_capability caps{};
        if (ioctl(VIDIOC_QUERYCAP, &caps) < 0)
            return std::nullopt;
        return caps;
    }

    // The card name, empty when the node does not answer.
    QString card() const
    {
        const auto caps = capability();
        return caps ? QString::fromUtf8(reinterpret_cast<const char *>(caps->card)) : QString();
    }

    // Whether the node offers control id, enabled.
    bool has(std::uint32_t id) const
    {
        v4l2_queryctrl q{};
        q.id = id;
        return ioctl(VIDIOC_QUERYCTRL, &q) == 0 && !(q.flags & V4L2_CTRL_FLAG_DISABLED);
    }

    std::optional<std::int64_t> control(std::uint32_t id) const
    {
        v4l2_ext_control c{};
        c.id = id;
        v4l2_ext_controls list{};
        list.which = V4L2_CTRL_WHICH_CUR_VAL;
        list.count = 1;
        list.controls = &c;
        if (ioctl(VIDIOC_G_EXT_CTRLS, &list) < 0)
            return std::nullopt;
        return std::int64_t{c.value};
    }

    bool setControl(std::uint32_t id, std::int32_t value) const
    {
        v4l2_ext_control c{};
        c.id = id;
        c.value = value;
        v4l2_ext_controls list{};
        list.which = V4L2_CTRL_WHICH_CUR_VAL;
        list.count = 1;
        list.controls = &c;
        return ioctl(VIDIOC_S_EXT_CTRLS, &list) == 0;
    }

    // Every control but the class headings.
    std::vector<v4l2_query_ext_ctrl> controls() const
    {
        std::vector<v4l2_query_ext_ctrl> all;
        v4l2_query_ext_ctrl q{};
        q.id = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
        while (ioctl(VIDIOC_QUERY_EXT_CTRL, &q) == 0) {
            if (q.type != V4L2_CTRL_TYPE_CTRL_CLASS)
                all.push_back(q);
            q.id |= V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
        }
        return all;
    }

    int menuEntries(const v4l2_query_ext_ctrl &q) const
    {
        int count = 0;
        for (std::int64_t i = q.minimum; i <= q.maximum; ++i) {
            v4l2_querymenu m{};
            m.id = q.id;
            m.index = static_cast<std::uint32_t>(i);
            count += ioctl(VIDIOC_QUERYMENU, &m) == 0;
        }
        return count;
    }

private:
    dunel::capture::V4l2Node node_;
};

// Sets a control of a node, failing the test if the node refuses.
inline void setDeviceControl(const QString &path, std::uint32_t id, std::int32_t value)
{
    const CameraNode node(path);
    ASSERT_TRUE(node.isOpen()) << path.toStdString() << ": " << node.openError();
    ASSERT_TRUE(node.setControl(id, value)) << path.toStdString() << " refused control " << id << " = " << value;
}

// This process's open file descriptors on path.
inline std::vector<QString> handlesOn(const QString &path)
{
    std::vector<QString> found;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(fd)) == path)
            found.push_back(fd);
    return found;
}

inline int handleCount(const QString &path)
{
    return static_cast<int>(handlesOn(path).size());
}
