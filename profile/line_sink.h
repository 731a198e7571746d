#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

namespace dunel::profile {

// Writes text lines to a file descriptor, each one whole and handed to the
// kernel before write() returns, so a crash or a kill of this process leaves
// only whole lines behind. A regular file that fills up mid-line is cut back
// to the end of the last whole line. The descriptor stays the caller's.
//
// SIGPIPE must be ignored by the program: a reader that went away is then
// the ReaderGone result instead of a killed process.
class LineSink {
public:
    enum class Result { Written, ReaderGone, Failed };

    explicit LineSink(int fd);

    // line must end in '\n'.
    Result write(std::string_view line);
    // After Failed: what went wrong, in words.
    const QString &error() const { return error_; }
    std::uint64_t bytesWritten() const { return written_; }

private:
    int fd_;
    bool regularFile_ = false;
    std::int64_t offset_ = 0; // where the file ended when this sink took it
    std::uint64_t written_ = 0;
    QString error_;
};

} // namespace dunel::profile
