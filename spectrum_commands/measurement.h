#pragma once

#include "headless/session_setup.h"
#include "instrument/applicability.h"
#include "output/profile_lines.h"
#include "spectrum_commands/frame_average.h"
#include "spectrum_commands/measure_options.h"

#include <variant>

namespace dunel::spectrum_commands {

// The region averaged over the frames, with what it was measured on.
struct Measurement {
    profile::StreamDescription stream;
    instrument::CurrentSettings now;
    AveragedProfile profile;
};

// Opens the camera as the options say, reads its exposure and gain where
// it has those controls, and averages the region (the whole width without
// --columns) over the frames.
std::variant<Measurement, profile::SetupFailure> measureRegion(const MeasureOptions &options);

} // namespace dunel::spectrum_commands
