#pragma once

namespace dunel::profile {

// `dunel profile`: argv[1] is "profile". Needs no display: only a
// QCoreApplication. Returns the exit status: 0 done or interrupted, 1 no
// camera or a camera or output failure, 2 a bad option or control.
int runProfileCommand(int argc, char **argv);

} // namespace dunel::profile
