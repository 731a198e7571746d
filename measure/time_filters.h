#pragma once

#include "measure/profile.h"

#include <cstddef>
#include <deque>

namespace dunel::measure {

// Mean of the last `count` profiles, column by column, over the columns that
// had a value (a column that had none in all of them has none).
class RunningMean {
public:
    explicit RunningMean(int count = 1);
    void setCount(int count);
    // Adds one profile and returns the mean; a profile of another length
    // starts the mean afresh.
    const Profile &add(const Profile &profile);
    void reset();

private:
    void subtract(const Profile &profile);

    int count_;
    unsigned long long added_ = 0;
    std::deque<Profile> window_;
    std::vector<double> sums_;
    std::vector<int> present_;
    Profile mean_;
};

// y ← y + alpha·(x − y); alpha 1 passes the input through. A column without
// a value leaves its smoothed value as it was.
class ExponentialSmoothing {
public:
    explicit ExponentialSmoothing(double alpha = 1.0);
    void setAlpha(double alpha);
    const Profile &add(const Profile &profile);
    void reset();

private:
    double alpha_;
    Profile state_;
};

// The highest value each column has reached since the last reset.
class PeakHold {
public:
    const Profile &add(const Profile &profile);
    void reset();

private:
    Profile held_;
};

} // namespace dunel::measure
