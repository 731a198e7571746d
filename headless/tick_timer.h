#pragma once

#include "handles/unique_fd.h"
#include "headless/tick_schedule.h"

#include <QObject>

class QSocketNotifier;

namespace dunel::profile {

// A one-shot timer armed for an absolute time on the steady clock, to the
// nanosecond. A line every 10 ms is mostly waiting: one kernel timer and one
// wake-up per tick cost less than a millisecond timer armed short and the
// rest slept, and nothing drifts when the loop is busy.
class TickTimer : public QObject {
    Q_OBJECT
public:
    // Throws std::runtime_error when the system has no timer to give.
    explicit TickTimer(QObject *parent = nullptr);
    ~TickTimer() override;

    // fired() once the steady clock reaches `due` (at once if it has).
    // Arming again replaces the previous time.
    void armAt(TickSchedule::Clock::time_point due);
    void stop();

signals:
    void fired();

private:
    void onReadable();

    capture::UniqueFd timer_;
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace dunel::profile
