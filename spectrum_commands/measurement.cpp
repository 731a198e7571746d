#include "spectrum_commands/measurement.h"

#include "capture/capture_session.h"
#include "capture/source_choice.h"
#include "controls/exposure_and_gain.h"
#include "formats/format_caps.h"

#include <exception>

namespace dunel::spectrum_commands {
namespace {

// A camera without controls (a picture file, the test pattern) has no
// exposure or gain to hold an entry to.
capture::ExposureAndGain exposureAndGain(capture::CaptureSession &session)
{
    try {
        return capture::readExposureAndGain(*session.openControls());
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace

std::variant<Measurement, profile::SetupFailure> measureRegion(const MeasureOptions &options)
{
    capture::CaptureSession session(capture::SourceChoice::fromArgument(options.camera.source));
    if (auto failure = profile::setUpSession(session, options.camera))
        return *failure;
    const auto format = session.currentFormat();
    if (!format)
        return profile::SetupFailure{1, QStringLiteral("the camera does not say its frame size")};
    Measurement m;
    profile::ProfileRegion region = options.camera.region;
    if (options.wholeWidth) {
        region.firstColumn = 0;
        region.lastColumn = format->width - 1;
    }
    m.stream = {session.deviceName(), session.devicePath(), capture::describeFormat(*format), region};
    const capture::ExposureAndGain settings = exposureAndGain(session);
    m.now = {{session.deviceName(), QSize(format->width, format->height)}, settings.exposure, settings.gain, region};
    std::optional<QString> fault;
    QObject::connect(&session, &capture::CaptureSession::failed, [&fault](const QString &message) {
        if (!fault)
            fault = message;
    });
    m.profile = averageProfile(session, region, options.frames);
    if (fault)
        return profile::SetupFailure{1, *fault};
    if (!m.profile.error.isEmpty())
        return profile::SetupFailure{1, m.profile.error};
    return m;
}

} // namespace dunel::spectrum_commands
