#include "classic/profile_window_entry.h"

#include "classic/error_report.h"
#include "classic/frame_window.h"
#include "classic/interval_timer.h"
#include "classic/main_window.h"
#include "profile_window/profile_window.h"
#include "profile_window/session_source.h"
#include "classic/video_cap.h"

#include <QAction>

namespace dunel::classic {

using profile_window::ProfileWindow;

ProfileWindow *openProfileWindow(MainWindow &form1, ErrorReport &errors,
                                 std::unique_ptr<profile_window::MeasuredSource> source, const QString &settingsFile)
{
    auto *open = form1.findChild<ProfileWindow *>(QString(), Qt::FindDirectChildrenOnly);
    if (open && !open->isVisible()) {
        // Closed and waiting for its deferred deletion: a new one starts
        // from the saved settings, as after any close.
        delete open;
        open = nullptr;
    }
    if (open) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    if (!source) {
        capture::CaptureSession *session = form1.VideoCap1->captureSession();
        if (!session) {
            errors.report(QStringLiteral("The profile window needs a capture device."));
            return nullptr;
        }
        IntervalTimer *timer = form1.Timer1;
        source = std::make_unique<profile_window::SessionSource>(
            *session, profile_window::SessionSource::Cycle{
                          [timer] { return timer->isTicking(); },
                          [timer] { return std::chrono::milliseconds(timer->interval()); }});
    }
    // A window of its own, but form1's child: it goes when form1 goes, and
    // the program still ends when form1 and Form2 are closed.
    auto *window = new ProfileWindow(std::move(source),
                                     settingsFile.isEmpty() ? ProfileWindow::defaultSettingsFile() : settingsFile, &form1);
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    QObject::connect(&form1.frameFeed(), &capture::FrameFeed::grabbed, window, &ProfileWindow::showGrabbed);
    QObject::connect(window, &ProfileWindow::failed, &errors, &ErrorReport::report);
    window->show();
    // Placed once shown, when the window system has given it its frame.
    std::vector<QRect> classic{form1.frameGeometry()};
    if (auto *form2 = FrameWindow::existing(); form2 && form2->isVisible())
        classic.push_back(form2->frameGeometry());
    window->placeApartFrom(classic);
    return window;
}

QAction *profileWindowAction(MainWindow &form1, ErrorReport &errors)
{
    auto *action = new QAction(QStringLiteral("Profile window…"), &form1);
    action->setObjectName(QStringLiteral("openProfileWindow"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, &form1, [&form1, &errors] { openProfileWindow(form1, errors); });
    return action;
}

} // namespace dunel::classic
