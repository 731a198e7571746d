/*
 * Decides which Qt platform to start on from the servers already found to answer, without
 * connecting to anything itself. A requested list is only checked for an entry that has a chance;
 * with no request the choice falls on X11 first and Wayland second. The outcome is a platform with
 * an optional note, an empty choice that leaves the request to Qt, or an error that names what was
 * tried.
 */
#include "app/display_choice.h"

#include <QByteArrayList>

namespace dunel::app {
namespace {

const QString howToRun = QStringLiteral("start dunel from a desktop session or set DISPLAY to a running X "
                                        "server; 'dunel profile' runs without a display");

QString xDescription(const DisplayServers &servers)
{
    if (servers.xDisplay.isEmpty())
        return QStringLiteral("DISPLAY is not set");
    return QStringLiteral("the X display %1 does not answer").arg(QString::fromLocal8Bit(servers.xDisplay));
}

QString noDisplay(const QString &why)
{
    return QStringLiteral("no display could be opened (%1): %2").arg(why, howToRun);
}

bool isWayland(const QByteArray &name)
{
    // A prefix test, so that variants such as "wayland-egl" count as Wayland too.
    return name.startsWith("wayland");
}

} // namespace

PlatformChoice choosePlatform(const QByteArray &requested, const DisplayServers &servers)
{
    if (!requested.isEmpty()) {
        // Qt tries the names in turn; one that can start is enough.
        bool wantsX = false, wantsWayland = false;
        // With "wayland;xcb" and only an X server answering, the first entry just sets
        // wantsWayland and the second returns the empty choice, so Qt gets the user's list
        // unchanged.
        for (const QByteArray &entry : requested.split(';')) {
            const qsizetype colon = entry.indexOf(':');
            // Cuts the options off: "xcb:name=value" is compared as "xcb".
            const QByteArray name = (colon < 0 ? entry : entry.left(colon)).trimmed();
            if (name == "xcb") {
                wantsX = true;
                if (servers.x11)
                    return {};
            } else if (isWayland(name)) {
                wantsWayland = true;
                // Whether the plugin is installed plays no part here; that is left to
                // platformPluginProblem.
                if (servers.wayland)
                    return {};
            } else if (!name.isEmpty()) {
                return {}; // offscreen, vnc, eglfs...: Qt's own to start or refuse
            }
        }
        QStringList why;
        if (wantsX)
            why << xDescription(servers);
        if (wantsWayland)
            why << QStringLiteral("no Wayland compositor answers");
        // Neither flag is set when the request has no names in it, as with ";".
        if (why.isEmpty())
            why << QStringLiteral("the platform \"%1\" names none").arg(QString::fromLocal8Bit(requested));
        return {{}, {}, noDisplay(why.join(QStringLiteral(", ")))};
    }

    // X11 wins even when a compositor answers as well; the note is added only in that case, since
    // on plain X11 there is nothing to explain.
    if (servers.x11) {
        if (!servers.wayland)
            return {"xcb", {}, {}};
        return {"xcb",
                QStringLiteral("running on X11 through XWayland, where the windows keep their places and the "
                               "timer can set the clipboard (-platform wayland runs as a Wayland client)"),
                {}};
    }
    if (servers.wayland && servers.waylandPlugin)
        return {"wayland",
                QStringLiteral("no X server (XWayland) answers, running as a Wayland client: Form1 and Form2 "
                               "cannot be placed at their stored positions, and a grab sets the clipboard only "
                               "while one of dunel's windows has the keyboard focus"),
                {}};
    // No X server answers at this point, so the missing plugin is what rules out the Wayland
    // session, and the message gives both reasons.
    if (servers.wayland)
        return {{}, {}, noDisplay(xDescription(servers) + QStringLiteral(", and Qt's Wayland plugin (package "
                                                                        "qt6-wayland) is not installed"))};
    return {{}, {}, noDisplay(xDescription(servers) + QStringLiteral(", no Wayland compositor answers"))};
}

} // namespace dunel::app
