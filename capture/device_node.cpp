/*
 * Finds out whether a path can serve as a V4L2 capture device by going from the file to the
 * driver: stat, file type, open, then the capability query. The first check that fails ends it
 * with the path and a reason, and FileDescriptor closes the node on every way out.
 */
#include "capture/device_node.h"

#include <linux/videodev2.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dunel::capture {
namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::optional<QString> captureNodeProblem(const QString &path)
{
    const QByteArray native = path.toLocal8Bit();
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return path + QStringLiteral(": ") + systemError(errno);
    if (!S_ISCHR(info.st_mode))
        return path + QStringLiteral(": not a video device");
    const FileDescriptor fd(::open(native.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return path + QStringLiteral(": ") + systemError(errno);
    v4l2_capability caps{};
    int result;
    // A signal can interrupt the query, which says nothing about the device, so it is asked again.
    do {
        result = ::ioctl(fd.get(), VIDIOC_QUERYCAP, &caps);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return path + QStringLiteral(": not a video device");
    // capabilities covers the whole physical device, device_caps only this node. A camera's
    // metadata node may show capture in the first but not in the second, and is refused.
    const std::uint32_t offered = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(offered & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)))
        return path + QStringLiteral(": not a video capture device");
    return std::nullopt;
}

} // namespace dunel::capture
