#pragma once

#include "formats/video_format.h"
#include "test_pattern/media_file.h"
#include "test_pattern/simulated_spectrometer.h"

#include <optional>

namespace dunel::capture {

// The formats each kind of built-in source offers, and the translations
// between a simulated spectrometer's formats and the session's.
VideoFormat testPatternStartFormat();
VideoFormats testPatternFormats();
VideoFormat asVideoFormat(const SimulatedFormat &format);
// The offered simulated format that is what was asked, else the first.
SimulatedFormat asSimulatedFormat(const std::vector<SimulatedFormat> &offered,
                                  const std::optional<VideoFormat> &format);
VideoFormat mediaFileFormat(const MediaFile &file);

} // namespace dunel::capture
