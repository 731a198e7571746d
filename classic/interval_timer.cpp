#include "classic/interval_timer.h"

namespace dunel::classic {

IntervalTimer::IntervalTimer(QObject *parent)
    : QObject(parent)
{
    // A tick that overruns its interval makes the next one due at once; Qt
    // never queues more than one, so late ticks merge instead of piling up.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &IntervalTimer::timeout);
}

void IntervalTimer::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return; // enabling a running timer must not restart its countdown
    enabled_ = enabled;
    apply();
}

void IntervalTimer::setInterval(std::int32_t milliseconds)
{
    if (milliseconds < 0)
        throw IntervalRefused("The interval must be a whole number of milliseconds from 0 to 2147483647");
    interval_ = milliseconds;
    apply();
}

void IntervalTimer::apply()
{
    if (enabled_ && interval_ > 0)
        timer_.start(interval_);
    else
        timer_.stop();
}

} // namespace dunel::classic
