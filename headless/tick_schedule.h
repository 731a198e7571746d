#pragma once

#include <chrono>
#include <cstdint>

namespace dunel::profile {

// Ticks on an absolute grid: tick n is due at start + n × interval, however
// late earlier ticks ran, so an hour of ticks does not drift. A tick whose
// time has passed when it is scheduled is skipped rather than bunched with
// the late one before it.
class TickSchedule {
public:
    using Clock = std::chrono::steady_clock;

    TickSchedule(Clock::time_point start, std::chrono::milliseconds interval);

    Clock::time_point due(std::int64_t tick) const { return start_ + interval_ * tick; }
    // The tick to run after tick `done` when the time is now: the next one,
    // or the first still ahead (or due right now) if that is further on.
    std::int64_t nextAfter(std::int64_t done, Clock::time_point now) const;

private:
    Clock::time_point start_;
    std::chrono::milliseconds interval_;
};

} // namespace dunel::profile
