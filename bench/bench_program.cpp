/*
 * Shows a main window fed by the GStreamer test pattern for as long as a BenchProgram lives, and
 * lets benches run Qt events for a set time while it works.
 */
#include "bench/bench_program.h"

#include "capture/source_choice.h"
#include "classic/frame_window.h"

#include <QEventLoop>
#include <QTimer>

namespace dunel::bench {

BenchProgram::BenchProgram()
{
    auto videoCap = std::make_unique<classic::GstVideoCap>(capture::SourceChoice::testPattern());
    // Taken before the move below empties videoCap; it dangles once form1 is reset.
    cap = videoCap.get();
    form1 = std::make_unique<classic::MainWindow>(std::move(videoCap), errors);
    form1->load();
    form1->show();
}

BenchProgram::~BenchProgram()
{
    form1.reset();
    delete classic::FrameWindow::existing();
}

void runLoopFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace dunel::bench
