#pragma once

namespace dunel::spectrum_commands {

// `dunel dark`, `dunel spectrum`, `dunel response` and `dunel tonecurve`:
// argv[1] is the command's name. Need no display. Exit status: 0 done, 1 a
// camera, store or output that cannot serve (for a spectrum or a response
// also no calibration; for a tone curve no exposure control), 2 a bad
// option, control or lamp.
int runDarkCommand(int argc, char **argv);
int runSpectrumCommand(int argc, char **argv);
int runResponseCommand(int argc, char **argv);
int runToneCurveCommand(int argc, char **argv);

} // namespace dunel::spectrum_commands
