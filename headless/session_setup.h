#pragma once

#include "headless/profile_options.h"
#include "output/profile_lines.h"

#include <QString>

#include <optional>

namespace dunel::capture {
class CaptureSession;
}

namespace dunel::profile {

// What stopped a command from getting the camera it was asked for: one line,
// and whether it is a bad option (exit 2) or a device that cannot serve (1).
struct SetupFailure {
    int exitCode = 1;
    QString message;
};

// Opens the session's device and puts it in the format and controls of the
// options, as every headless command does: no device, a stream that does not
// start or a control the device cannot reach is a failure of the device; a
// format it does not offer or a control value it refuses, a bad option.
// Once controls are written, waits for a frame captured after them.
std::optional<SetupFailure> setUpSession(capture::CaptureSession &session, const ProfileOptions &options);

// What a stream's metadata says of the session and the region.
StreamDescription streamDescription(capture::CaptureSession &session, const ProfileRegion &region);

} // namespace dunel::profile
