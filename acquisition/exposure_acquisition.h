#pragma once

// Frames at chosen exposures, through a capture session's exposure control:
// the bracket of an HDR measurement and the sweep of a tone-curve
// measurement. Each frame is taken only after the camera applied its
// exposure (a frame it captured after the write), and the exposure the
// camera had is written back afterwards.
//
//   const auto control = findExposureControl(*controls);      // or why there is none
//   const Acquired a = acquireAtExposures(session, *controls, {100, 400, 1600}, 4);

#include "capture/capture_session.h"
#include "controls/control_device.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

namespace dunel::acquisition {

// The camera's manual exposure (V4L2's exposure_time_absolute) as it stands.
struct ExposureControl {
    std::uint32_t id = 0;
    std::int64_t minimum = 0, maximum = 0, current = 0;
};

// The exposure control, or why it cannot be stepped: the camera has none,
// it is read-only, or automatic exposure holds it (then it says how to turn
// that off).
std::variant<ExposureControl, QString> findExposureControl(capture::ControlDevice &controls);

struct ExposedFrames {
    std::int64_t exposure = 0; // as the camera read it back
    std::vector<QImage> frames;
};

struct Acquired {
    std::vector<ExposedFrames> steps;
    QString error; // why it stopped, when it did; the steps so far stay
};

// framesEach frames, each captured after the last, at every exposure in
// turn; then the exposure the camera had before. Stops at the first
// exposure the camera refuses or a stream that delivers nothing.
Acquired acquireAtExposures(capture::CaptureSession &session, capture::ControlDevice &controls,
                            const std::vector<std::int64_t> &exposures, int framesEach);

// steps exposures spread evenly in their logarithm over the control's whole
// range (whole numbers, each once), for a tone-curve sweep.
std::vector<std::int64_t> sweepExposures(const ExposureControl &control, int steps);

} // namespace dunel::acquisition
