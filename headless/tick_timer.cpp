#include "headless/tick_timer.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>

#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace dunel::profile {

// std::chrono::steady_clock is CLOCK_MONOTONIC in libstdc++ on Linux, so the
// schedule's times can be handed to the kernel as they are.
static_assert(std::is_same_v<TickSchedule::Clock, std::chrono::steady_clock>);

TickTimer::TickTimer(QObject *parent)
    : QObject(parent)
    , timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
    if (!timer_.isValid())
        throw std::runtime_error("cannot create a timer");
    notifier_ = new QSocketNotifier(timer_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TickTimer::onReadable);
}

// The notifier watches the descriptor: it goes first.
TickTimer::~TickTimer()
{
    delete notifier_;
}

void TickTimer::armAt(TickSchedule::Clock::time_point due)
{
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(since / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(since % 1'000'000'000);
    // An all-zero time would disarm the timer instead of firing at once.
    if (when.it_value.tv_sec <= 0 && when.it_value.tv_nsec <= 0)
        when.it_value.tv_nsec = 1;
    ::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &when, nullptr);
}

void TickTimer::stop()
{
    const itimerspec never{};
    ::timerfd_settime(timer_.get(), 0, &never, nullptr);
}

void TickTimer::onReadable()
{
    std::uint64_t expirations = 0;
    // Nothing to read: the timer was re-armed or stopped after it expired.
    if (::read(timer_.get(), &expirations, sizeof expirations) != sizeof expirations)
        return;
    emit fired();
}

} // namespace dunel::profile
