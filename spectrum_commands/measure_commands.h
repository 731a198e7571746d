#pragma once

namespace dunel::spectrum_commands {

// `dunel dark` and `dunel spectrum`: argv[1] is the command's name. Need no
// display. Exit status: 0 done, 1 a camera, store or output that cannot
// serve (or, for a spectrum, no calibration), 2 a bad option or control.
int runDarkCommand(int argc, char **argv);
int runSpectrumCommand(int argc, char **argv);

} // namespace dunel::spectrum_commands
