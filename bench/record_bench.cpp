// What recording costs a tick: the main window's cycle on the moving test
// pattern, one tick every 10 ms through the event loop as the program runs
// it, alternating blocks of ticks without and with a recording to a file.
// Each tick is timed from its Timer1 timeout to its return (wall and the GUI
// thread's CPU), which for a recording includes sampling the frame and
// writing its line. Goal: recording adds at most 10 % to the median tick.
//
//   record_bench [--ticks=N] (per block, default 200) [--blocks=N] (default 5)
//                [--width=W --height=H] (default 640x480)

#include "bench/bench_program.h"
#include "bench/bench_timing.h"
#include "device/gst_runtime.h"
#include "classic/interval_timer.h"
#include "classic/profile_menu.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using dunel::bench::Clock;
using dunel::bench::median;
using dunel::bench::optionValue;

struct Times {
    std::vector<double> wall;
    std::vector<double> cpu;
};

// Ticks every 10 ms on the event loop, as Timer1 at 10 ms would, timing each.
void runTicks(dunel::classic::MainWindow &form1, int ticks, Times &times)
{
    QElapsedTimer clock;
    clock.start();
    qint64 due = 0;
    for (int i = 0; i < ticks; ++i) {
        due += 10;
        while (clock.elapsed() < due) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(200);
        }
        const double cpuStart = dunel::bench::threadCpuSeconds();
        const auto start = Clock::now();
        emit form1.Timer1->timeout();
        times.wall.push_back(dunel::bench::microseconds(Clock::now() - start));
        times.cpu.push_back((dunel::bench::threadCpuSeconds() - cpuStart) * 1e6);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    dunel::capture::initGStreamer();
    const int ticks = optionValue(argc, argv, "--ticks=", 200);
    const int blocks = optionValue(argc, argv, "--blocks=", 5);
    const int width = optionValue(argc, argv, "--width=", 640);
    const int height = optionValue(argc, argv, "--height=", 480);

    dunel::bench::BenchProgram program;
    dunel::classic::ErrorReport &errors = program.errors;
    dunel::classic::MainWindow &form1 = *program.form1;
    if (!program.cap->applyFormat({QStringLiteral("video/x-raw"), QStringLiteral("BGRx"), width, height, 30, 1})) {
        std::fprintf(stderr, "record_bench: the test pattern refused %dx%d\n", width, height);
        return 1;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.csv"));
    auto &menu = form1.profileMenu();
    menu.setFileChooser(
        [&](QWidget *, const QString &, const QString &, const QString &, const QStringList &) { return path; });

    Times plain, recording;
    runTicks(form1, 50, plain); // warm-up
    plain = {};
    for (int b = 0; b < blocks; ++b) {
        runTicks(form1, ticks, plain);
        menu.recordAction->trigger();
        runTicks(form1, ticks, recording);
        menu.recordAction->trigger();
    }
    if (!errors.lastMessage().isEmpty()) {
        std::fprintf(stderr, "record_bench: %s\n", errors.lastMessage().toLocal8Bit().constData());
        return 1;
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const auto lines = file.readAll().count('\n');

    const double plainWall = median(plain.wall), recordWall = median(recording.wall);
    const double plainCpu = median(plain.cpu), recordCpu = median(recording.cpu);
    std::printf("%dx%d, %d blocks of %d ticks at 10 ms each way; the last recording holds %lld lines\n", width, height,
                blocks, ticks, static_cast<long long>(lines));
    std::printf("  median tick without recording: %8.1f us wall, %8.1f us GUI-thread CPU\n", plainWall, plainCpu);
    std::printf("  median tick while recording:   %8.1f us wall, %8.1f us GUI-thread CPU\n", recordWall, recordCpu);
    const double wallRatio = recordWall / plainWall, cpuRatio = recordCpu / plainCpu;
    std::printf("  recording / plain: %.3f wall, %.3f CPU (goal <= 1.10: %s)\n", wallRatio, cpuRatio,
                std::max(wallRatio, cpuRatio) <= 1.10 ? "met" : "MISSED");
    return 0;
}
