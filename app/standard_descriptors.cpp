#include "app/standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>

namespace dunel::app {

void reserveStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() returns the lowest free number, which is fd itself: the
        // lower ones are open by now. Not close-on-exec: it stands in for
        // the standard descriptor a child inherits too.
        [[maybe_unused]] const int opened = ::open("/dev/null", O_RDONLY);
    }
}

} // namespace dunel::app
