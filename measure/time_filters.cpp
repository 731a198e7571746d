/*
 * Three per-column filters over time: a mean of the last profiles, an exponential average and a
 * running maximum. Each takes one profile per add and returns a reference to its own state, which
 * the next add changes. A profile of another width restarts the filter, and missing samples are
 * skipped column by column.
 */
#include "measure/time_filters.h"

#include <algorithm>

namespace dunel::measure {

RunningMean::RunningMean(int count)
    : count_(std::max(1, count))
{
}

void RunningMean::setCount(int count)
{
    count_ = std::max(1, count);
    // Shrinking drops the oldest profiles at once, but mean_ keeps its old values until the next
    // add.
    while (window_.size() > static_cast<std::size_t>(count_)) {
        subtract(window_.front());
        window_.pop_front();
    }
}

void RunningMean::reset()
{
    window_.clear();
    sums_.clear();
    present_.clear();
    mean_.clear();
}

// Takes a profile out of the sums; it must be one that add counted at the present width, or the
// indices and counts no longer match.
void RunningMean::subtract(const Profile &profile)
{
    for (std::size_t i = 0; i < profile.size(); ++i)
        if (hasValue(profile[i])) {
            sums_[i] -= profile[i];
            --present_[i];
        }
}

const Profile &RunningMean::add(const Profile &profile)
{
    if (profile.size() != sums_.size() || window_.empty()) {
        reset();
        sums_.assign(profile.size(), 0.0);
        present_.assign(profile.size(), 0);
    }
    // Makes room before the new profile goes in. With a count of 3 holding 10, 20, 30, adding 40
    // gives 60 - 10 + 40 = 90, a mean of 30.
    if (window_.size() == static_cast<std::size_t>(count_)) {
        subtract(window_.front());
        window_.pop_front();
    }
    window_.push_back(profile);
    for (std::size_t i = 0; i < profile.size(); ++i)
        if (hasValue(profile[i])) {
            sums_[i] += profile[i];
            ++present_[i];
        }
    // Adding and taking away fractions drifts by rounding over hours of
    // ticks; summing the window afresh now and then bounds the drift.
    if (++added_ % 4096 == 0) {
        // present_ needs no such refresh, since integer counts do not drift.
        std::fill(sums_.begin(), sums_.end(), 0.0);
        for (const Profile &p : window_)
            for (std::size_t i = 0; i < p.size(); ++i)
                if (hasValue(p[i]))
                    sums_[i] += p[i];
    }
    mean_.resize(profile.size());
    for (std::size_t i = 0; i < profile.size(); ++i)
        mean_[i] = present_[i] > 0 ? sums_[i] / present_[i] : noValue;
    return mean_;
}

ExponentialSmoothing::ExponentialSmoothing(double alpha)
{
    setAlpha(alpha);
}

void ExponentialSmoothing::setAlpha(double alpha)
{
    // The lower bound keeps the state moving; at 0 it would stay at its first value.
    alpha_ = std::clamp(alpha, 0.001, 1.0);
}

void ExponentialSmoothing::reset()
{
    state_.clear();
}

const Profile &ExponentialSmoothing::add(const Profile &profile)
{
    if (state_.size() != profile.size()) {
        state_ = profile;
        return state_;
    }
    for (std::size_t i = 0; i < profile.size(); ++i) {
        if (!hasValue(profile[i]))
            continue;
        // With alpha 0.25, a state of 100 and a sample of 200 give 125. A column that had no value
        // yet takes its first sample whole.
        state_[i] = hasValue(state_[i]) ? state_[i] + alpha_ * (profile[i] - state_[i]) : profile[i];
    }
    return state_;
}

void PeakHold::reset()
{
    held_.clear();
}

const Profile &PeakHold::add(const Profile &profile)
{
    if (held_.size() != profile.size()) {
        held_ = profile;
        return held_;
    }
    // The negated comparison is also true when held_ is NaN, so a gap is filled by the first value
    // to arrive; held_[i] < profile[i] would leave it NaN.
    for (std::size_t i = 0; i < profile.size(); ++i)
        if (hasValue(profile[i]) && !(held_[i] >= profile[i]))
            held_[i] = profile[i];
    return held_;
}

} // namespace dunel::measure
