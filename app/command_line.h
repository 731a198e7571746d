#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace dunel::app {

struct CommandLine {
    enum class Action { Run, Help, Version, Fail };
    Action action = Action::Run;
    // "test", a device node path, or empty for the first listed driver. The
    // bytes as given: a file name need not be valid text.
    QByteArray source;
    // For Fail: one line saying what is wrong.
    QString error;
    // Qt's own -platform and -display, read only to know which display Qt
    // will try; empty when not given. Qt itself takes them from argv.
    QByteArray platform;
    QByteArray display;
    // -platformpluginpath was given: Qt looks for its plugins there too.
    bool platformPluginPath = false;
    // Open the profile window at start.
    bool profileWindow = false;
};

// Reads the program's arguments (without the program name), after GStreamer
// has taken its --gst-* options out. Qt's standard options are let through
// for Qt. A device path is checked to be a capture device here, so that a
// typo is told before any window opens.
CommandLine parseCommandLine(const QByteArrayList &arguments);

QString usage();
// "dunel 0.1.0" and a line end.
QString versionText();

} // namespace dunel::app
