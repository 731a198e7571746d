#pragma once

#include "app/display_choice.h"

#include <QByteArray>

namespace dunel::app {

// Connects to the X server at xDisplay (or $DISPLAY when empty) and to the
// Wayland compositor of this session ($WAYLAND_DISPLAY, or its default) the
// way Qt's plugins would, and hangs up again; looks for Qt's Wayland plugin.
// Needs no QCoreApplication.
DisplayServers probeDisplayServers(const QByteArray &xDisplay);

} // namespace dunel::app
