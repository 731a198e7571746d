#include "classic/preview_schedule.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using dunel::classic::PreviewSchedule;
using dunel::classic::previewPeriod;
using namespace std::chrono_literals;

namespace {

constexpr auto longest = std::chrono::nanoseconds::max();

TEST(PreviewPeriod, IsAtLeastTheTruePeriodAndSaturates)
{
    struct Case {
        double fps;
        std::chrono::nanoseconds period;
    };
    const Case cases[] = {
        {30, 33'333'334ns},       // rounded up, never short
        {1e-9, 1'000'000'000s},   // 31.7 years still fits the clock
        {1e-10, longest},         // 10^19 ns would wrap
        {1e-300, longest},
        {1e-320, longest},        // subnormal: 1 / fps is infinite
        {1e6, 1000ns},
        {1e308, 1ns},             // below a nanosecond: the shortest positive
        {DBL_MAX, 1ns},
        {std::numeric_limits<double>::infinity(), 1ns},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fps);
        ASSERT_EQ(previewPeriod(c.fps), c.period);
    }
    for (const double none : {0.0, -0.0, -1.0, -1e-320, std::nan("")})
        EXPECT_FALSE(previewPeriod(none)) << none;
}

// Frames at 30 fps for a long run: the first is shown at any positive rate,
// and the slow rates then hold it, however long the program runs.
TEST(PreviewSchedule, SlowRatesFreezeAfterTheFirstFrameFastOnesShowEvery)
{
    struct Case {
        double fps;
        bool everyFrame;
    };
    const Case cases[] = {
        {1e-9, false}, {1e-10, false}, {1e-300, false}, {1e-320, false},
        {1e6, true},   {1e308, true},  {DBL_MAX, true},
    };
    // A clock that has run for years already, as after a long uptime.
    const PreviewSchedule::Clock::time_point start{24h * 365 * 3};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fps);
        PreviewSchedule schedule;
        schedule.setRate(c.fps, start);
        EXPECT_TRUE(schedule.takeFrame(start));
        const std::chrono::nanoseconds afters[] = {33ms, 1s, 1h, 24h * 365 * 10};
        for (const auto after : afters) {
            SCOPED_TRACE(after.count());
            EXPECT_EQ(schedule.takeFrame(start + after), c.everyFrame);
        }
    }
}

TEST(PreviewSchedule, KeepsAnAverageRateAndNeverShowsWithoutARate)
{
    const PreviewSchedule::Clock::time_point start{1h};
    PreviewSchedule schedule;
    schedule.setRate(7.5, start);
    int shown = 0;
    for (int frame = 0; frame < 300; ++frame) // ten seconds of a 30 fps camera
        shown += schedule.takeFrame(start + frame * 33'333'333ns);
    EXPECT_EQ(shown, 75);

    schedule.setRate(0, start);
    EXPECT_FALSE(schedule.takeFrame(start + 1h));
    schedule.restart(start); // switching the preview on keeps the rate
    EXPECT_FALSE(schedule.takeFrame(start + 2h));
}

// A frame shown in place of the newest may be at most a period old, less the
// arrival jitter, and never so old that the lag shows.
TEST(PreviewSchedule, FreshnessStaysWithinOnePeriod)
{
    struct Case {
        double fps;
        std::chrono::nanoseconds freshness;
    };
    const Case cases[] = {
        {30, 33'333'334ns - 4ms},
        {15, 50ms}, // a period is 66.7 ms
        {1, 50ms},
        {250, 0ns}, // a period is within the jitter
        {0, 0ns},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fps);
        PreviewSchedule schedule;
        schedule.setRate(c.fps, PreviewSchedule::Clock::now());
        EXPECT_EQ(schedule.freshness(), c.freshness);
    }
}

} // namespace
