#include "output/line_sink.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace dunel::profile {

LineSink::LineSink(int fd, int wakeFd)
    : fd_(fd)
    , wakeFd_(wakeFd)
{
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        regularFile_ = true;
        offset_ = info.st_size;
    }
}

bool LineSink::waitUntilWritable() const
{
    pollfd watched[2] = {{fd_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, wakeFd_ >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // An error or a hang-up is for the write to tell; a stop request
        // counts only while the output takes nothing.
        if (ready < 0 || watched[0].revents != 0)
            return true;
        if (watched[1].revents != 0)
            return false;
    }
}

LineSink::Result LineSink::write(std::string_view line)
{
    std::size_t done = 0;
    while (done < line.size()) {
        // A regular file never makes a writer wait for a reader; anything
        // else is written in pieces it takes whole, each once it has room.
        std::size_t piece = line.size() - done;
        if (!regularFile_) {
            piece = std::min<std::size_t>(piece, PIPE_BUF);
            if (!waitUntilWritable())
                return Result::Interrupted;
        }
        const ssize_t n = ::write(fd_, line.data() + done, piece);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR || errno == EAGAIN)
            continue;
        const int code = errno;
        if (code == EPIPE)
            return Result::ReaderGone;
        if (done > 0 && regularFile_) {
            // Best effort: a disk that is full still lets a file shrink.
            if (::ftruncate(fd_, static_cast<off_t>(offset_ + static_cast<std::int64_t>(written_))) == 0)
                ::lseek(fd_, static_cast<off_t>(offset_ + static_cast<std::int64_t>(written_)), SEEK_SET);
        }
        error_ = QString::fromLocal8Bit(std::strerror(code));
        return Result::Failed;
    }
    written_ += line.size();
    return Result::Written;
}

} // namespace dunel::profile
