#pragma once

namespace dunel::profile {

// `dunel calibrate`: argv[1] is "calibrate". Needs no display. Returns the
// exit status: 0 accepted, 1 refused (the reason on standard error) or the
// camera failed, 2 a bad option or control.
int runCalibrateCommand(int argc, char **argv);

} // namespace dunel::profile
