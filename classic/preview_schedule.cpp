#include "classic/preview_schedule.h"

#include <cmath>
#include <limits>

namespace dunel::classic {
namespace {

using std::chrono::nanoseconds;

// Frames arrive with a little jitter; without slack a preview rate equal to
// the camera's would skip every frame that came a hair early.
constexpr nanoseconds slack = std::chrono::milliseconds(4);

PreviewSchedule::Clock::time_point later(PreviewSchedule::Clock::time_point t, nanoseconds by)
{
    const auto room = PreviewSchedule::Clock::time_point::max() - t;
    return by >= room ? PreviewSchedule::Clock::time_point::max() : t + by;
}

} // namespace

std::optional<nanoseconds> previewPeriod(double fps)
{
    if (!(fps > 0))
        return std::nullopt;
    // 1 / fps overflows to infinity for the smallest rates; the comparison
    // below is then what saturates, before any conversion to an integer.
    const double ticks = std::ceil(1e9 / fps);
    constexpr auto longest = nanoseconds::max();
    if (!(ticks < static_cast<double>(longest.count())))
        return longest;
    return nanoseconds(std::max<nanoseconds::rep>(1, static_cast<nanoseconds::rep>(ticks)));
}

PreviewSchedule::PreviewSchedule()
    : period_(previewPeriod(30.0))
{
}

void PreviewSchedule::setRate(double fps, Clock::time_point now)
{
    period_ = previewPeriod(fps);
    restart(now);
}

void PreviewSchedule::restart(Clock::time_point now)
{
    next_ = now;
}

bool PreviewSchedule::takeFrame(Clock::time_point now)
{
    if (!period_ || now + slack < next_)
        return false;
    next_ = later(next_, *period_);
    // After a stall, start the schedule afresh rather than catching up in a
    // burst.
    if (later(next_, *period_) < now)
        next_ = now;
    return true;
}

std::chrono::nanoseconds PreviewSchedule::freshness() const
{
    // Beyond this a picture that moves with the hand visibly lags it, at
    // any preview rate.
    constexpr nanoseconds longestLag = std::chrono::milliseconds(50);
    if (!period_ || *period_ <= slack)
        return nanoseconds::zero();
    return std::min(*period_ - slack, longestLag);
}

} // namespace dunel::classic
