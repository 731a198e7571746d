#include "app/startup.h"

#include "app/error_report.h"
#include "app/main_window.h"
#include "capture/gst_runtime.h"
#include "videocap/gst_video_cap.h"
#include "cycle/frame_window.h"

#include <QApplication>

#include <memory>

namespace dunel::app {

int run(int argc, char **argv, const QString &source)
{
    QApplication application(argc, argv);
    ErrorReport errors;
    try {
        capture::initGStreamer(&argc, &argv);
    } catch (const std::exception &e) {
        errors.report(QString::fromUtf8(e.what()));
        return 1;
    }

    auto videoCap = std::make_unique<capture::GstVideoCap>(capture::SourceChoice::fromText(source));
    // Closing the main window ends it with its timer and its capture
    // component, as the program's own close command does.
    auto *form1 = new MainWindow(std::move(videoCap), errors);
    form1->setAttribute(Qt::WA_DeleteOnClose);
    form1->load();
    form1->show();

    // Qt ends the loop when the last visible window closes, which also
    // covers a frame window that exists but was never shown again.
    const int code = QApplication::exec();
    delete cycle::FrameWindow::existing();
    return code;
}

} // namespace dunel::app
