/*
 * Opens the chosen camera, settles the region and settings it measures with, and averages that
 * region over the frames. openCamera gives either a camera ready to read or a failure with its
 * exit code; measureRegion builds on it and lets the session go on return. Errors the session
 * reports during reading reach the caller through the shared fault.
 */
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

// Defined here because the header only forward-declares CaptureSession, and destroying the
// unique_ptr needs the complete type.
OpenedCamera::OpenedCamera() = default;
OpenedCamera::OpenedCamera(OpenedCamera &&) noexcept = default;
OpenedCamera &OpenedCamera::operator=(OpenedCamera &&) noexcept = default;
OpenedCamera::~OpenedCamera() = default;

std::variant<OpenedCamera, profile::SetupFailure> openCamera(const MeasureOptions &options)
{
    OpenedCamera c;
    c.session = std::make_unique<capture::CaptureSession>(capture::SourceChoice::fromArgument(options.camera.source));
    capture::CaptureSession &session = *c.session;
    if (auto failure = profile::setUpSession(session, options.camera))
        return *failure;
    // Asked after setup, since the size in use decides both the full width and the store key.
    const auto format = session.currentFormat();
    if (!format)
        return profile::SetupFailure{1, QStringLiteral("the camera does not say its frame size")};
    profile::ProfileRegion region = options.camera.region;
    if (options.wholeWidth) {
        region.firstColumn = 0;
        // Columns are inclusive and count from 0: a width of 640 gives 0 to 639.
        region.lastColumn = format->width - 1;
    }
    c.stream = {session.deviceName(), session.devicePath(), capture::describeFormat(*format), region};
    const capture::ExposureAndGain settings = exposureAndGain(session);
    c.now = {{session.deviceName(), QSize(format->width, format->height)}, settings.exposure, settings.gain, region};
    // Shared with the handler, which captures the pointer by value, so messages still arrive after
    // the OpenedCamera is moved.
    c.fault = std::make_shared<std::optional<QString>>();
    QObject::connect(&session, &capture::CaptureSession::failed, [fault = c.fault](const QString &message) {
        if (!*fault)
            *fault = message;
    });
    return c;
}

std::variant<Measurement, profile::SetupFailure> measureRegion(const MeasureOptions &options)
{
    auto opened = openCamera(options);
    if (auto *failure = std::get_if<profile::SetupFailure>(&opened))
        return *failure;
    OpenedCamera &camera = std::get<OpenedCamera>(opened);
    Measurement m{camera.stream, camera.now, averageProfile(*camera.session, camera.stream.region, options.frames)};
    // Checked before the profile's error, so the session's own first message wins when both are
    // set.
    if (*camera.fault)
        return profile::SetupFailure{1, **camera.fault};
    if (!m.profile.error.isEmpty())
        return profile::SetupFailure{1, m.profile.error};
    return m;
}

} // namespace dunel::spectrum_commands
