#pragma once

#include "headless/session_setup.h"
#include "instrument/applicability.h"
#include "output/profile_lines.h"
#include "spectrum_commands/frame_average.h"
#include "spectrum_commands/measure_options.h"

#include <memory>
#include <optional>
#include <variant>

namespace dunel::capture {
class CaptureSession;
}

namespace dunel::spectrum_commands {

// The camera opened as the options say, with what it measures: the region
// (the whole width without --columns), the device at its frame size, and
// its exposure and gain where it has those controls.
struct OpenedCamera {
    std::unique_ptr<capture::CaptureSession> session;
    profile::StreamDescription stream;
    instrument::CurrentSettings now;
    // The first failure the session reported while it was read.
    std::shared_ptr<std::optional<QString>> fault;

    OpenedCamera();
    OpenedCamera(OpenedCamera &&) noexcept;
    OpenedCamera &operator=(OpenedCamera &&) noexcept;
    ~OpenedCamera();
};

std::variant<OpenedCamera, profile::SetupFailure> openCamera(const MeasureOptions &options);

// The region averaged over the frames, with what it was measured on.
struct Measurement {
    profile::StreamDescription stream;
    instrument::CurrentSettings now;
    AveragedProfile profile;
};

// Opens the camera and averages the region's codes over the frames.
std::variant<Measurement, profile::SetupFailure> measureRegion(const MeasureOptions &options);

} // namespace dunel::spectrum_commands
