/*
 * Writes each line to a descriptor in full, looping over short writes, and counts it in written_
 * only once it is complete. So offset_ + written_ marks the end of the last whole line, where a
 * regular file is cut back to on failure.
 */
#include "profile/line_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dunel::profile {

LineSink::LineSink(int fd)
    : fd_(fd)
{
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        regularFile_ = true;
        offset_ = info.st_size;
    }
}

LineSink::Result LineSink::write(std::string_view line)
{
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        // Saved at once, since ftruncate and lseek may overwrite errno before it is put into
        // words.
        const int code = errno;
        if (code == EPIPE)
            return Result::ReaderGone;
        // With 1000 bytes kept and 60 of the next line out, the file shrinks to 1000, but the
        // position stays at 1060 until lseek moves it back.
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
