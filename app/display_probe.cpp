#include "app/display_probe.h"

#include <QDir>
#include <QLibraryInfo>

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cstdarg>
#include <memory>

namespace dunel::app {
namespace {

bool xServerAnswers(const QByteArray &display)
{
    if (display.isEmpty())
        return false;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(display.constData(), nullptr), &xcb_disconnect);
    // xcb_connect never returns null: a failed connection is an error object.
    return xcb_connection_has_error(connection.get()) == 0;
}

// libwayland reports a failed connection on stderr; the caller words it.
void quietWaylandLog(const char *, va_list) {}

bool waylandAnswers()
{
    // A socket handed down by the compositor can be taken over only once:
    // leave it to Qt and trust it.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return true;
    wl_log_set_handler_client(quietWaylandLog);
    const std::unique_ptr<wl_display, decltype(&wl_display_disconnect)> display(wl_display_connect(nullptr),
                                                                               &wl_display_disconnect);
    return display != nullptr;
}

bool waylandPluginInstalled()
{
    QStringList roots = qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    roots << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString &root : roots)
        if (!QDir(root + QStringLiteral("/platforms")).entryList({QStringLiteral("libqwayland*.so")}).isEmpty())
            return true;
    return false;
}

} // namespace

DisplayServers probeDisplayServers(const QByteArray &xDisplay)
{
    DisplayServers servers;
    servers.xDisplay = xDisplay.isEmpty() ? qgetenv("DISPLAY") : xDisplay;
    servers.x11 = xServerAnswers(servers.xDisplay);
    servers.wayland = waylandAnswers();
    servers.waylandPlugin = servers.wayland && waylandPluginInstalled();
    return servers;
}

} // namespace dunel::app
