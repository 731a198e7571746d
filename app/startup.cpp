#include "app/startup.h"

#include "app/display_choice.h"
#include "app/display_probe.h"
#include "classic/error_report.h"
#include "classic/main_window.h"
#include "app/platform_plugins.h"
#include "classic/profile_window_entry.h"
#include "device/gst_runtime.h"
#include "classic/gst_video_cap.h"
#include "classic/frame_window.h"
#include "profile_window/profile_window.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <memory>

namespace dunel::app {
namespace {

void printLine(const QString &line)
{
    std::fprintf(stderr, "dunel: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

bool startGStreamer(int &argc, char **&argv)
{
    try {
        capture::initGStreamer(&argc, &argv);
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

QByteArrayList argumentBytes(int argc, char **argv)
{
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    return arguments;
}

bool prepareDisplay(const CommandLine &commandLine)
{
    const QByteArray requested = commandLine.platform.isEmpty() ? qgetenv("QT_QPA_PLATFORM") : commandLine.platform;
    const PlatformChoice choice = choosePlatform(requested, probeDisplayServers(commandLine.display));
    if (!choice.error.isEmpty()) {
        printLine(choice.error);
        return false;
    }
    // Qt aborts over a plugin it cannot find or load: look first. With
    // -platformpluginpath the folder is the user's to know.
    const QByteArray platform = choice.platform.isEmpty() ? requested : choice.platform;
    if (!platform.isEmpty() && !commandLine.platformPluginPath) {
        if (const auto problem = platformPluginProblem(platform, findPlatformPlugins())) {
            printLine(*problem);
            return false;
        }
    }
    if (!choice.note.isEmpty())
        printLine(choice.note);
    if (!choice.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", choice.platform);
    return true;
}

int run(int argc, char **argv, const QByteArray &source, bool profileWindow)
{
    // A recording into a pipe whose reader went away is a write error to
    // report, not a signal that ends every window.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    classic::ErrorReport errors;

    auto videoCap = std::make_unique<classic::GstVideoCap>(capture::SourceChoice::fromArgument(source));
    // Closing the main window ends it with its timer and its capture
    // component, as the program's own close command does.
    auto *form1 = new classic::MainWindow(std::move(videoCap), errors);
    form1->setAttribute(Qt::WA_DeleteOnClose);
    form1->load();
    form1->show();
    // Asked for at start, the profile window also gets its frames at once:
    // the cycle starts as with a click on "start".
    if (profileWindow) {
        if (auto *window = classic::openProfileWindow(*form1, errors)) {
            window->setWaitingText(QStringLiteral("Waiting for the first frame of the cycle."));
            form1->Command3->click();
        }
    }

    // Qt ends the loop when the last visible window closes, which also
    // covers a frame window that exists but was never shown again.
    const int code = QApplication::exec();
    delete classic::FrameWindow::existing();
    return code;
}

} // namespace dunel::app
