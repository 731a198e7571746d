#include "output/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

namespace dunel::profile {

OpenedOutput openOutput(const QByteArray &path, int wakeFd)
{
    // How often to look again for a FIFO's reader: the kernel tells no one
    // when a reader opens it.
    constexpr int lookAgainMs = 50;
    for (;;) {
        capture::UniqueFd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644));
        if (fd.isValid())
            return {std::move(fd), 0};
        if (errno == EINTR)
            continue;
        const int code = errno;
        // ENXIO is also a device node without its device: only a FIFO waits.
        struct stat info {};
        if (code != ENXIO || ::stat(path.constData(), &info) != 0 || !S_ISFIFO(info.st_mode))
            return {{}, code};
        pollfd wake{wakeFd, POLLIN, 0};
        if (::poll(&wake, 1, lookAgainMs) > 0)
            return {{}, 0};
    }
}

} // namespace dunel::profile
