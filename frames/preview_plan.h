#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace dunel::capture {

using SteadyClock = std::chrono::steady_clock;

// When the next full-size grab is due, judged from the last ones: a caller
// that grabs on a timer (the cycle) keeps its interval, so a frame about to
// be grabbed can be converted whole once, for the preview and the grab.
class GrabCadence {
public:
    void noteGrab(SteadyClock::time_point at);
    // Whether a grab is due in [from, until): the last two intervals agree
    // within a fifth, and the next grab is not overdue by more than that
    // (past it, the grabs have stopped or lost their rhythm).
    bool dueWithin(SteadyClock::time_point from, SteadyClock::time_point until) const;

private:
    std::array<SteadyClock::time_point, 3> last_{}; // oldest first
    int known_ = 0;
};

// A frame by its number in the stream (from 1; 0: none) and when it arrived.
struct StampedFrame {
    std::uint64_t number = 0;
    SteadyClock::time_point arrived{};
};

struct PreviewState {
    StampedFrame newest;
    StampedFrame converted;      // the last full-size conversion
    std::uint64_t lastShown = 0; // the newest frame the preview has shown
    SteadyClock::time_point now{};
    // How long ago a frame may have arrived and still be shown: the preview
    // shows every frame within one of its periods of arrival.
    SteadyClock::duration oldestShown{};
};

// Whether the preview shows the last full-size conversion (painting scales
// it) instead of converting the newest frame at its own size: when that
// conversion is of the newest frame, or of an older one that is still fresh
// enough and newer than any shown. One conversion then serves grab and
// preview, and the preview never steps back.
bool previewSharesConversion(const PreviewState &state);

} // namespace dunel::capture
