#include "profile_window/session_source.h"

#include "capture/capture_session.h"
#include "formats/format_caps.h"

namespace dunel::profile_window {

SessionSource::SessionSource(capture::CaptureSession &session)
    : session_(session)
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
    const auto format = session_.currentFormat();
    return format ? capture::describeFormat(*format) : QString();
}

std::unique_ptr<capture::ControlDevice> SessionSource::openControls()
{
    return session_.openControls();
}

} // namespace dunel::profile_window
