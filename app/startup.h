#pragma once

#include <QString>

namespace dunel::app {

// Runs the program on the given source ("test", a device path, or empty for
// the first listed driver) until its last window closes; returns the exit code.
int run(int argc, char **argv, const QString &source);

} // namespace dunel::app
