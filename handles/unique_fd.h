#pragma once

#include <unistd.h>

#include <utility>

namespace dunel::capture {

// Takes over a file descriptor: it is closed when its owner goes. -1 holds
// nothing.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : fd_(fd)
    {
    }
    ~UniqueFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UniqueFd(UniqueFd &&other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        UniqueFd gone(std::move(*this));
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }

    bool isValid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    // Hands the descriptor to a new owner (a QTcpSocket, say).
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

} // namespace dunel::capture
