#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <stdexcept>

namespace dunel::classic {

// An interval the timer cannot run at. The message names the accepted range.
class IntervalRefused : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Timer1: an enabled flag and an interval in milliseconds, as the window
// stores them. Unlike a bare QTimer, an interval of 0 delivers no ticks
// rather than ticking as fast as the event loop turns.
class IntervalTimer : public QObject {
    Q_OBJECT
public:
    explicit IntervalTimer(QObject *parent = nullptr);

    bool isEnabled() const { return enabled_; }
    std::int32_t interval() const { return interval_; }
    // Ticks are due: enabled with an interval above 0.
    bool isTicking() const { return timer_.isActive(); }

    void setEnabled(bool enabled);
    // Throws IntervalRefused for a negative interval and keeps the old one.
    void setInterval(std::int32_t milliseconds);

signals:
    void timeout();

private:
    void apply();

    QTimer timer_;
    bool enabled_ = false;
    std::int32_t interval_ = 500;
};

} // namespace dunel::classic
