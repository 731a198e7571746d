/*
 * Finds the handles a stream left on a device by comparing /proc/self/fd before and after it, and
 * redirects them to /dev/null. The watch must be built before the stream starts, and
 * releaseStrays() called once it has stopped.
 */
#include "device/stray_handles.h"

#include "handles/unique_fd.h"
#include "device/v4l2_node.h"

#include <QDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dunel::capture {

StrayHandleWatch::StrayHandleWatch(const QByteArray &node)
{
    struct stat info {};
    if (::stat(node.constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return;
    // The device number identifies the device even after its node has been removed, when the path
    // could no longer be looked up.
    device_ = info.st_rdev;
    active_ = true;
    before_ = handlesOn(device_);
}

std::set<int> StrayHandleWatch::handlesOn(dev_t device)
{
    std::set<int> found;
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &entry : entries) {
        bool number = false;
        const int fd = entry.toInt(&number);
        struct stat info {};
        // fstat works on the handle even when the node has gone.
        if (number && ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device)
            found.insert(fd);
    }
    return found;
}

int StrayHandleWatch::releaseStrays() const
{
    if (!active_)
        return 0;
    int released = 0;
    for (const int fd : handlesOn(device_)) {
        if (before_.count(fd) || V4l2Node::isOwnHandle(fd))
            continue;
        // This handle closes at the end of each pass; the copy dup3 made under the stray's number
        // stays open.
        const UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!null.isValid())
            return released;
        // Atomic: the number never becomes free for another open to take.
        if (::dup3(null.get(), fd, O_CLOEXEC) == fd)
            ++released;
    }
    return released;
}

} // namespace dunel::capture
