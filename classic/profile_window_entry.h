#pragma once

#include "profile_window/profile_window.h"

#include <QString>

#include <memory>

class QAction;

namespace dunel::classic {

class ErrorReport;
class MainWindow;

// Opens form1's profile window, or raises it when it is open. It lives as
// long as form1 at most and takes every frame of form1's frame feed.
// source: what the window names and controls; by default form1's own
// capture component's session. Returns null (and reports why) when there is
// no source to measure.
profile_window::ProfileWindow *openProfileWindow(MainWindow &form1, ErrorReport &errors,
                                                  std::unique_ptr<profile_window::MeasuredSource> source = {},
                                                  const QString &settingsFile = {});

// The menu entry and Form1 shortcut that open it.
QAction *profileWindowAction(MainWindow &form1, ErrorReport &errors);

} // namespace dunel::classic
