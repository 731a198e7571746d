#pragma once

#include <chrono>
#include <optional>

namespace dunel::classic {

// Time between two preview pictures at fps frames per second, rounded up so
// that it is never shorter than the true period, and saturated at the longest
// duration the clock can hold rather than wrapped: a rate far below one frame
// an hour gives a period no run outlives. Nothing for a rate that shows no
// pictures (0, negative, NaN).
std::optional<std::chrono::nanoseconds> previewPeriod(double fps);

// When the preview shows the frames that arrive: on an absolute schedule, so
// 7.5 fps averages 7.5 though frames come every 1/30 s.
class PreviewSchedule {
public:
    using Clock = std::chrono::steady_clock;

    // Rate 30 fps, and the next frame is due.
    PreviewSchedule();

    // A new rate; the next frame is due at once.
    void setRate(double fps, Clock::time_point now);
    // The next frame is due at once (the preview was switched on).
    void restart(Clock::time_point now);

    // Whether a frame arriving at now is to be shown; a shown frame books the
    // next one a period later.
    bool takeFrame(Clock::time_point now);

    // How long ago a frame shown now may have arrived: within one period,
    // less the jitter frames arrive with, and never more than a lag the eye
    // sees. Zero when no frames are shown.
    std::chrono::nanoseconds freshness() const;

private:
    std::optional<std::chrono::nanoseconds> period_;
    Clock::time_point next_{};
};

} // namespace dunel::classic
