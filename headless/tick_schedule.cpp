#include "headless/tick_schedule.h"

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
    // The first tick not yet past: after a stall (the process stopped, the
    // machine suspended) the tick that fires late is the only line for the
    // time lost, and the next one keeps its place on the grid.
    const auto elapsed = now - start_;
    const std::int64_t firstAhead = elapsed / interval_ + (elapsed % interval_ == Clock::duration::zero() ? 0 : 1);
    return std::max(done + 1, firstAhead);
}

} // namespace dunel::profile
