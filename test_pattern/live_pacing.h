#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace dunel::capture {

// Paces a generated stream as a live camera: frame n is due n periods after
// the first. A stream that fell behind (a stalled machine) starts its count
// again rather than delivering a burst.
class LivePacing {
public:
    explicit LivePacing(std::chrono::nanoseconds period)
        : period_(std::chrono::duration_cast<Clock::duration>(period))
    {
    }

    // Sleeps until the next frame is due.
    void waitForNext()
    {
        const auto now = Clock::now();
        if (!started_ || now > first_ + static_cast<Clock::rep>(paced_ + 2) * period_) {
            started_ = true;
            first_ = now;
            paced_ = 0;
        }
        std::this_thread::sleep_until(first_ + static_cast<Clock::rep>(paced_) * period_);
        ++paced_;
    }

    std::chrono::nanoseconds period() const { return period_; }

private:
    using Clock = std::chrono::steady_clock;
    Clock::duration period_;
    Clock::time_point first_{};
    std::uint64_t paced_ = 0;
    bool started_ = false;
};

} // namespace dunel::capture
