#pragma once

#include <QByteArray>
#include <QString>

namespace dunel::app {

// What answers before Qt starts, found out without Qt: its platform plugins
// abort the process when they cannot connect.
struct DisplayServers {
    QByteArray xDisplay; // the X display Qt's xcb plugin would open ("" if none set)
    bool x11 = false;    // an X server accepts a connection there
    bool wayland = false; // a Wayland compositor accepts a connection
    bool waylandPlugin = false; // Qt's Wayland platform plugin is installed
};

struct PlatformChoice {
    // The platform to hand to Qt; empty leaves the user's choice to Qt.
    QByteArray platform;
    // A line for stderr about the choice, or empty.
    QString note;
    // Not empty: no display can be opened; the one line to print before
    // exiting with 1.
    QString error;
};

// requested: the user's platform, from -platform or else QT_QPA_PLATFORM
// (Qt's syntax: names separated by ';', each with optional ":options").
// With none, X11 is preferred, through XWayland on a Wayland desktop: as a
// Wayland client the program could neither place its windows at their stored
// places nor set the clipboard from its timer.
PlatformChoice choosePlatform(const QByteArray &requested, const DisplayServers &servers);

} // namespace dunel::app
