#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>

// Runs the event loop until condition() holds or timeout passes; returns the
// final value of condition(). For conditions reached through queued calls
// (frames, bus messages), so a test never relies on a fixed sleep.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    QElapsedTimer clock;
    clock.start();
    // Wakes the blocking event loop now and then, so the deadline is honoured
    // even when no event arrives.
    QTimer tick;
    tick.start(10);
    while (!condition()) {
        if (clock.elapsed() >= timeout.count())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for a while, for checks that something does NOT happen.
inline void runEventsFor(std::chrono::milliseconds span)
{
    waitUntil([] { return false; }, span);
}
