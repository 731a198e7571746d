#pragma once

// The measuring commands, each after its options were read and its source
// checked; they return the exit status.
#include "spectrum_commands/command_output.h"
#include "spectrum_commands/measure_options.h"

namespace dunel::spectrum_commands {

int measureDark(const MeasureOptions &options, const Said &said);
int measureSpectrum(const MeasureOptions &options, const Said &said);
int measureResponse(const MeasureOptions &options, const Said &said);
int measureToneCurve(const MeasureOptions &options, const Said &said);

} // namespace dunel::spectrum_commands
