#pragma once

#include "controls/control_device.h"

#include <optional>

namespace dunel::capture {

// The manual exposure (exposure_time_absolute, in 100 µs) and the gain as the
// device holds them now, by V4L2's ids; none for a control the device lacks,
// so that a measurement can be held against the settings it was made with.
struct ExposureAndGain {
    std::optional<double> exposure;
    std::optional<double> gain;
};

ExposureAndGain readExposureAndGain(ControlDevice &device);

} // namespace dunel::capture
