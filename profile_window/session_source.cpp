/*
 * Forwards the profile window's questions about device, format, controls and frames to a capture
 * session held by reference, and answers the timing questions from the cycle's two functions.
 * Either function may be left empty, and a default answer then stands in.
 */
#include "profile_window/session_source.h"

#include "capture/capture_session.h"
#include "formats/format_caps.h"

namespace dunel::profile_window {

SessionSource::SessionSource(capture::CaptureSession &session, Cycle cycle)
    : session_(session)
    , cycle_(std::move(cycle))
{
}

QString SessionSource::deviceName()
{
    return session_.deviceName();
}

QString SessionSource::devicePath()
{
    return session_.devicePath();
}

QString SessionSource::formatText()
{
    // No current format gives an empty text, not an error.
    const auto format = session_.currentFormat();
    return format ? capture::describeFormat(*format) : QString();
}

std::unique_ptr<capture::ControlDevice> SessionSource::openControls()
{
    return session_.openControls();
}

bool SessionSource::ticksFeed()
{
    // The test for an empty function comes first because calling an empty std::function throws
    // std::bad_function_call.
    return !cycle_.ticking || cycle_.ticking();
}

std::chrono::milliseconds SessionSource::cycleInterval()
{
    return cycle_.interval ? cycle_.interval() : MeasuredSource::cycleInterval();
}

capture::FrameBand SessionSource::grabBand(const capture::BandRows &rows)
{
    // Neither opens a stopped stream nor waits for a first frame: the
    // window's timer must not hold the GUI thread.
    return session_.isStreaming() && session_.receivedFrames() > 0 ? session_.grabBand(rows) : capture::FrameBand{};
}

} // namespace dunel::profile_window
