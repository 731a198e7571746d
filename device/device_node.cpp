/*
 * Runs its checks in order, from file type to opening to capabilities, and returns the first
 * problem as text, or nothing when the node can capture video.
 */
#include "device/device_node.h"

#include "device/v4l2_node.h"

#include <QFile>

#include <linux/videodev2.h>

#include <sys/stat.h>

#include <cerrno>

namespace dunel::capture {

std::optional<QString> captureNodeProblem(const QByteArray &path)
{
    const QString shown = QFile::decodeName(path);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return shown + QStringLiteral(": ") + systemErrorText(errno);
    if (!S_ISCHR(info.st_mode))
        return shown + QStringLiteral(": not a video device");
    const V4l2Node node(path);
    if (!node.isOpen())
        return shown + QStringLiteral(": ") + systemErrorText(node.openError());
    v4l2_capability caps{};
    if (node.control(VIDIOC_QUERYCAP, &caps) < 0)
        return shown + QStringLiteral(": not a video device");
    // capabilities covers the whole device, device_caps just this node. A camera's metadata node
    // is thus turned down even though its sibling node captures.
    const std::uint32_t offered = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(offered & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)))
        return shown + QStringLiteral(": not a video capture device");
    return std::nullopt;
}

} // namespace dunel::capture
