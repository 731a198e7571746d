#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

namespace dunel::profile {

// Where a stream's whole lines go: a file or pipe (LineSink), or the
// clients of `dunel serve`.
class LineOutput {
public:
    enum class Result { Written, ReaderGone, Failed, Interrupted };

    virtual ~LineOutput() = default;
    // line must end in '\n'.
    virtual Result write(std::string_view line) = 0;
    // After Failed: what went wrong, in words.
    virtual QString error() const = 0;
};

// Writes text lines to a file descriptor, in order, each handed to the
// kernel before write() returns, so a crash or a kill of this process can
// cut at most the last line, which then has no line end. A line of up to
// PIPE_BUF bytes (4096 on Linux) reaches a pipe in one piece, never cut; a
// longer one goes in pieces of that size. A regular file that fills up
// mid-line is cut back to the end of the last whole line. The descriptor
// stays the caller's.
//
// Waiting for a pipe or a FIFO to take a line never blocks past a byte on
// wakeFd (a stop request): write() then returns Interrupted.
//
// SIGPIPE must be ignored by the program: a reader that went away is then
// the ReaderGone result instead of a killed process.
class LineSink : public LineOutput {
public:
    // wakeFd: readable when waiting should end; -1 waits as long as it takes.
    explicit LineSink(int fd, int wakeFd = -1);

    Result write(std::string_view line) override;
    QString error() const override { return error_; }

private:
    // False when wakeFd asked to stop before fd could take more.
    bool waitUntilWritable() const;

    int fd_;
    int wakeFd_;
    bool regularFile_ = false;
    std::int64_t offset_ = 0; // where the file ended when this sink took it
    std::uint64_t written_ = 0;
    QString error_;
};

} // namespace dunel::profile
