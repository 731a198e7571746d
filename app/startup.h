#pragma once

#include "app/command_line.h"

#include <QByteArray>
#include <QByteArrayList>

namespace dunel::app {

// Starts GStreamer, which takes its own --gst-* options out of argv. False,
// with one line on stderr, when it cannot start or refuses an option.
bool startGStreamer(int &argc, char **&argv);

// The arguments after the program name, as the bytes given.
QByteArrayList argumentBytes(int argc, char **argv);

// Finds out, before Qt could abort over it, whether a display can be opened,
// and picks Qt's platform when the user chose none. False, with one line on
// stderr, when there is no display to run on.
bool prepareDisplay(const CommandLine &commandLine);

// Runs the program on the given source ("test", a device path, or empty for
// the first listed driver) until its last window closes; returns the exit code.
// profileWindow opens the profile window beside the main window.
int run(int argc, char **argv, const QByteArray &source, bool profileWindow = false);

} // namespace dunel::app
