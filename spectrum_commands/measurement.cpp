#include "spectrum_commands/measurement.h"

#include "capture/capture_session.h"
#include "capture/source_choice.h"
#include "controls/control_lookup.h"
#include "formats/format_caps.h"

#include <linux/videodev2.h>

#include <exception>

namespace dunel::spectrum_commands {
namespace {

struct ExposureAndGain {
    std::optional<double> exposure;
    std::optional<double> gain;
};

// By V4L2's ids, as the camera reports them now. A camera without these
// controls (a picture file, the test pattern) has none to hold an entry to.
ExposureAndGain exposureAndGain(capture::CaptureSession &session)
{
    ExposureAndGain result;
    try {
        const auto device = session.openControls();
        const auto controls = device->controls();
        if (capture::findControl(controls, V4L2_CID_EXPOSURE_ABSOLUTE))
            result.exposure = static_cast<double>(device->value(V4L2_CID_EXPOSURE_ABSOLUTE));
        if (capture::findControl(controls, V4L2_CID_GAIN))
            result.gain = static_cast<double>(device->value(V4L2_CID_GAIN));
    } catch (const std::exception &) {
        // No controls to reach: nothing known.
    }
    return result;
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
    const ExposureAndGain settings = exposureAndGain(session);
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
