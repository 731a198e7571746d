/*
 * Opens a V4L2 node and lists its descriptor in a process-wide set for the object's lifetime,
 * which is what isOwnHandle() consults.
 */
#include "device/v4l2_node.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

namespace dunel::capture {

namespace {

std::mutex ownLock;
// Callers hold ownLock for as long as they use the set.
std::set<int> &ownHandles()
{
    static std::set<int> handles;
    return handles;
}

} // namespace

V4l2Node::V4l2Node(const QByteArray &path)
{
    fd_ = UniqueFd(::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd_.isValid()) {
        openError_ = errno;
        return;
    }
    const std::lock_guard lock(ownLock);
    ownHandles().insert(fd_.get());
}

V4l2Node::~V4l2Node()
{
    if (!fd_.isValid())
        return;
    // The number leaves the set before fd_ closes, since members are destroyed after this body;
    // otherwise a reused number could be taken for ours.
    const std::lock_guard lock(ownLock);
    ownHandles().erase(fd_.get());
}

bool V4l2Node::isOwnHandle(int fd)
{
    const std::lock_guard lock(ownLock);
    return ownHandles().count(fd) > 0;
}

int V4l2Node::control(unsigned long request, void *argument) const
{
    int result;
    do {
        result = ::ioctl(fd_.get(), request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace dunel::capture
