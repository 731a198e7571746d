#pragma once

#include "handles/unique_fd.h"

#include <QByteArray>

namespace dunel::profile {

struct OpenedOutput {
    capture::UniqueFd fd;
    // When fd is not valid: errno of the open, or 0 when wakeFd ended the
    // wait for a FIFO's reader.
    int error = 0;
};

// Opens path for writing, created or emptied, non-blocking. A FIFO that no
// reader has opened yet is waited for, but only until a byte on wakeFd (a
// stop request): a blocking open() could not be interrupted by it.
OpenedOutput openOutput(const QByteArray &path, int wakeFd);

} // namespace dunel::profile
