/*
 * Numbers the ticks of a fixed interval from start_ and picks the next one to serve.
 */
#include "profile/tick_schedule.h"

#include <algorithm>

namespace dunel::profile {

TickSchedule::TickSchedule(Clock::time_point start, std::chrono::milliseconds interval)
    : start_(start)
    , interval_(interval)
{
}

std::int64_t TickSchedule::nextAfter(std::int64_t done, Clock::time_point now) const
{
    if (now < start_)
        return done + 1;
    // At 350 ms with a 100 ms interval this is 3: done 1 gives 3, skipping 2, and done 3 gives 4.
    const std::int64_t latestDue = (now - start_) / interval_;
    return std::max(done + 1, latestDue);
}

} // namespace dunel::profile
