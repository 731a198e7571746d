/*
 * Checks two pieces of preview timing with tables of hand-made cases: whether a recorded series of
 * grabs foretells another one inside a time window, and whether the preview may use a frame that
 * was already converted. Each row runs on its own freshly built cadence or state, so no row
 * depends on another. Moments are offsets from a fixed start or from a computed now, so nothing
 * sleeps or reads a real clock.
 */
#include "frames/preview_plan.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

using dunel::capture::GrabCadence;
using dunel::capture::PreviewState;
using dunel::capture::previewSharesConversion;
using dunel::capture::SteadyClock;
using namespace std::chrono_literals;

namespace {

const SteadyClock::time_point t0{1000h};

GrabCadence grabbedAt(std::initializer_list<std::chrono::milliseconds> times)
{
    // Notes the times in the order listed, so rows must give them from earliest to latest.
    GrabCadence cadence;
    for (const auto t : times)
        cadence.noteGrab(t0 + t);
    return cadence;
}

// The cycle grabs every 100 ms; the window asked about is the time until
// the next frame arrives.
TEST(GrabCadence, ForeseesOnlyASteadyRhythmThatStillRuns)
{
    struct Case {
        std::string what;
        std::initializer_list<std::chrono::milliseconds> grabs;
        std::chrono::milliseconds from, until;
        bool due;
    };
    // With grabs at 0, 100 and 200 ms the next is expected at 300. The window 300 to 333 includes
    // it, 267 to 300 does not. Asked at 310 it is still due, at 330 no longer. Intervals of 95 and
    // 105 ms pass as steady, 40 and 160 do not.
    const Case cases[] = {
        {"due inside the window", {0ms, 100ms, 200ms}, 280ms, 313ms, true},
        {"due right at the window's start", {0ms, 100ms, 200ms}, 300ms, 333ms, true},
        {"due after the next frame", {0ms, 100ms, 200ms}, 250ms, 283ms, false},
        {"the window's end is not in it", {0ms, 100ms, 200ms}, 267ms, 300ms, false},
        {"a timer a little late is still due", {0ms, 100ms, 200ms}, 310ms, 343ms, true},
        {"long overdue: the grabs stopped", {0ms, 100ms, 200ms}, 330ms, 363ms, false},
        {"timer jitter within a fifth", {0ms, 95ms, 200ms}, 290ms, 323ms, true},
        {"no rhythm", {0ms, 40ms, 200ms}, 350ms, 383ms, false},
        {"two grabs are no rhythm yet", {0ms, 100ms}, 180ms, 213ms, false},
        {"one tick's second grab is the same grab", {0ms, 100ms, 101ms, 200ms}, 280ms, 313ms, true},
        {"the last three count", {0ms, 30ms, 130ms, 230ms}, 310ms, 343ms, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(grabbedAt(c.grabs).dueWithin(t0 + c.from, t0 + c.until), c.due);
    }
}

// Frame 10 is the newest, 40 ms after frame 9; the preview last showed 8.
TEST(PreviewSharesConversion, OnlyForTheNewestOrAFreshFrameNotYetShown)
{
    struct Case {
        std::string what;
        std::uint64_t converted;
        std::chrono::milliseconds convertedAge;
        std::uint64_t lastShown;
        bool shares;
    };
    // The limit below is 50 ms, so frame 9 passes at an age of 40 ms and fails at 70. Frame 10 is
    // the newest and passes even when it was the last one shown.
    const Case cases[] = {
        {"the grab has the newest frame", 10, 0ms, 8, true},
        {"the newest frame, shown before", 10, 0ms, 10, true},
        {"an older frame, fresh and not shown", 9, 40ms, 8, true},
        {"an older frame, too old", 9, 70ms, 8, false},
        {"an older frame, shown already", 9, 40ms, 9, false},
        {"a frame older than the one shown", 7, 40ms, 8, false},
        {"nothing converted", 0, 0ms, 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto now = t0 + 1s;
        PreviewState state{.newest = {10, now - 5ms},
                           .converted = {c.converted, now - c.convertedAge},
                           .lastShown = c.lastShown,
                           .now = now,
                           .oldestShown = 50ms};
        EXPECT_EQ(previewSharesConversion(state), c.shares);
    }
}

} // namespace
