/*
 * Judges from the times of past grabs whether another is about to come, and from frame numbers and
 * ages whether the preview can reuse the last full-size conversion.
 */
#include "frames/preview_plan.h"

#include <algorithm>

namespace dunel::capture {

void GrabCadence::noteGrab(SteadyClock::time_point at)
{
    // Several users of one cycle tick grab the same moment; that is one grab
    // for the rhythm.
    constexpr auto sameMoment = std::chrono::milliseconds(2);
    if (known_ > 0 && at - last_.back() < sameMoment)
        return;
    std::rotate(last_.begin(), last_.begin() + 1, last_.end());
    last_.back() = at;
    known_ = std::min(known_ + 1, static_cast<int>(last_.size()));
}

bool GrabCadence::dueWithin(SteadyClock::time_point from, SteadyClock::time_point until) const
{
    if (known_ < static_cast<int>(last_.size()))
        return false;
    const auto interval = last_[2] - last_[1];
    const auto before = last_[1] - last_[0];
    const auto tolerance = interval / 5;
    if (before - interval > tolerance || interval - before > tolerance)
        return false;
    // Grabs at 0, 1000 and 2100 ms give an interval of 1100 and a tolerance of 220: the next is
    // due at 3200, and counts as overdue once from passes 3420.
    const auto next = last_[2] + interval;
    return next + tolerance >= from && next < until;
}

bool previewSharesConversion(const PreviewState &state)
{
    const StampedFrame &converted = state.converted;
    // Nothing converted yet; without this, 0 would match a newest that is also 0.
    if (converted.number == 0)
        return false;
    return converted.number == state.newest.number
        || (converted.number > state.lastShown && state.now - converted.arrived <= state.oldestShown);
}

} // namespace dunel::capture
