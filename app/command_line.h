#pragma once

#include <QString>
#include <QStringList>

namespace dunel::app {

struct CommandLine {
    enum class Action { Run, Help, Fail };
    Action action = Action::Run;
    // "test", a device node path, or empty for the first listed driver.
    QString source;
    // For Fail: one line saying what is wrong.
    QString error;
};

// Reads the program's arguments (without the program name). A device path
// is checked to be a capture device here, so that a typo is told before any
// window opens.
CommandLine parseCommandLine(const QStringList &arguments);

QString usage();

} // namespace dunel::app
