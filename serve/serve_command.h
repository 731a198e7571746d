#pragma once

namespace dunel::serve {

// `dunel serve [OPTION]...`: argv[1] is "serve".
int runServeCommand(int argc, char **argv);

} // namespace dunel::serve
