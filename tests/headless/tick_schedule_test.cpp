#include "fixtures/capture_wait.h"
#include "headless/tick_schedule.h"
#include "headless/tick_timer.h"

#include <gtest/gtest.h>

using namespace dunel::profile;
using namespace std::chrono_literals;

namespace {

TEST(TickSchedule, StaysOnItsGridHoweverLateTicksRun)
{
    const TickSchedule::Clock::time_point start{1000s};
    const TickSchedule schedule(start, 100ms);
    EXPECT_EQ(schedule.due(0), start);
    // An hour later tick 36000 is due exactly an hour after the start.
    EXPECT_EQ(schedule.due(36'000), start + 1h);

    struct Case {
        std::int64_t done;
        std::chrono::milliseconds now; // since start
        std::int64_t next;
    };
    const std::vector<Case> cases{
        {0, 5ms, 1},      // on time: the next one
        {0, 99ms, 1},     // late, but the next is not yet due
        {0, 100ms, 1},    // the next is due now: run it
        {0, 250ms, 3},    // ticks 1 and 2 are past: the next still ahead
        {1, 180ms, 2},    // tick 1 ran 80 ms late: tick 2 is still ahead
        {3, 1234ms, 13},  // long stall: the first tick still ahead, not one already past
        {0, 300ms, 3},    // exactly due: run it
        {5, 0ms, 6},
    };
    for (const Case &c : cases)
        EXPECT_EQ(schedule.nextAfter(c.done, start + c.now), c.next) << c.done << " at " << c.now.count();
}

// The timer goes off once per arming, never before the time it was given,
// and the last arming is the one that counts.
TEST(TickTimer, FiresOnceAtTheLatestTimeItWasArmedFor)
{
    using Clock = TickSchedule::Clock;
    struct Case {
        const char *what;
        std::vector<std::chrono::milliseconds> armings; // from now, in order
        bool stopAfter;
        int firings;
    };
    const std::vector<Case> cases{
        {"ahead", {40ms}, false, 1},
        {"already due", {-5ms}, false, 1},
        {"re-armed later", {20ms, 60ms}, false, 1},
        {"re-armed sooner", {200ms, 30ms}, false, 1},
        {"stopped", {20ms}, true, 0},
    };
    for (const Case &c : cases) {
        TickTimer timer;
        int firings = 0;
        Clock::time_point firstFiring;
        QObject::connect(&timer, &TickTimer::fired, [&] {
            if (firings++ == 0)
                firstFiring = Clock::now();
        });
        const Clock::time_point now = Clock::now();
        for (const auto offset : c.armings)
            timer.armAt(now + offset);
        if (c.stopAfter)
            timer.stop();
        runEventsFor(300ms);
        EXPECT_EQ(firings, c.firings) << c.what;
        if (firings > 0) {
            EXPECT_GE(firstFiring, now + c.armings.back()) << c.what;
        }
    }
}

} // namespace
