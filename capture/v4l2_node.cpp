/*
 * Owns one device descriptor for the object's lifetime and sends it ioctl requests, leaving errno
 * for the caller to read.
 */
#include "capture/v4l2_node.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dunel::capture {

V4l2Node::V4l2Node(const QByteArray &path)
{
    fd_ = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        openError_ = errno;
}

V4l2Node::~V4l2Node()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int V4l2Node::control(unsigned long request, void *argument) const
{
    int result;
    // A signal can interrupt the call with EINTR, which is repeated; other failures return -1.
    do {
        result = ::ioctl(fd_, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace dunel::capture
