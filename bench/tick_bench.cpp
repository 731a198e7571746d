// Cost of one processing-cycle tick against the size of the frame, with a
// plain copy of that frame as the yardstick. A tick should not cost more than
// copying the frame once (it is meant to share the pipeline's buffer, never
// copy or convert it), and should barely grow with the frame's size.
//
//   tick        Form1's Timer1 timeout on a real main window hosting the
//               GStreamer test pattern: grab to the clipboard, clipboard to
//               Form2, 321 samples of row 120, the profile drawn into the plot.
//   tick+paint  the same, plus the repaints that tick schedules (Form1's plot
//               area and Form2), done at once instead of on the next loop turn.
//   memcpy      one copy of W*H*4 bytes between two preallocated buffers.
//
// Every timed tick grabs a frame the previous tick has not seen: the pattern
// moves, and the bench waits (untimed, running the event loop as the program
// would between ticks) for the pipeline to deliver the next one.
//
// Times are wall-clock medians. "tick cpu" is the GUI thread's own CPU time
// in the tick; Google Benchmark's CPU column is the whole process's,
// GStreamer's streaming thread included.
//
// On the offscreen platform (the default here) the clipboard is in-process;
// under X11 (QT_QPA_PLATFORM=xcb) setting and reading it each ask the X
// server who owns the selection, and a tick waits for both answers.
//
// Options: --ticks=N timed iterations per case (default 200), then Google
// Benchmark's own (--benchmark_filter=..., ...).

#include "bench/bench_program.h"
#include "bench/bench_timing.h"
#include "device/gst_runtime.h"
#include "formats/video_format.h"
#include "classic/frame_window.h"
#include "classic/interval_timer.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using dunel::classic::MainWindow;
using namespace dunel::bench;
using dunel::capture::VideoFormat;
using dunel::classic::FrameWindow;

struct Size {
    int width;
    int height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
    std::size_t bytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4; }
};

constexpr Size sizes[] = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};

int timedTicks = 200;
constexpr int warmUpTicks = 5;

// Microseconds per iteration, by case ("tick", "tick cpu", "tick+paint",
// "memcpy") and size.
std::map<std::string, std::map<std::string, std::vector<double>>> samples;

BenchProgram *program = nullptr;

double threadCpuMicroseconds()
{
    return threadCpuSeconds() * 1e6;
}

// Runs the event loop until the pipeline has delivered a frame after the one
// counted in `seen`. False if none comes within two seconds.
bool awaitNextFrame(std::uint64_t &seen)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const std::uint64_t now = program->cap->receivedFrames();
        if (now > seen) {
            seen = now;
            return true;
        }
        if (clock.elapsed() > 2000)
            return false;
        QThread::usleep(500);
    }
}

// Paints whatever is still due (the preview's last frame, say), so that a
// timed repaint paints only what its tick made dirty.
void paintPending()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

void runTick(bool withPaint)
{
    MainWindow &form1 = *program->form1;
    emit form1.Timer1->timeout();
    if (withPaint) {
        form1.repaint(form1.plot().rect());
        FrameWindow::instance().repaint();
    }
}

void tickCase(benchmark::State &state, Size size, bool withPaint)
{
    const VideoFormat format{QStringLiteral("video/x-raw"), QStringLiteral("BGRx"), size.width, size.height, 30, 1};
    if (!program->cap->applyFormat(format)) {
        state.SkipWithError(("applyFormat refused " + size.name()).c_str());
        return;
    }
    std::uint64_t seen = program->cap->receivedFrames();
    for (int i = 0; i < warmUpTicks; ++i) {
        awaitNextFrame(seen);
        runTick(withPaint);
    }

    auto &times = samples[withPaint ? "tick+paint" : "tick"][size.name()];
    auto &cpuTimes = samples[withPaint ? "tick+paint cpu" : "tick cpu"][size.name()];
    times.clear();
    cpuTimes.clear();
    const uchar *previous = FrameWindow::instance().picture().constBits();
    int stale = 0;
    int wrongSize = 0;
    for (auto _ : state) {
        // Paused so that the CPU column, too, counts only the tick.
        state.PauseTiming();
        const bool fresh = awaitNextFrame(seen);
        paintPending();
        state.ResumeTiming();
        if (!fresh) {
            state.SkipWithError("the test pattern stopped delivering frames");
            break;
        }
        const double cpuStart = threadCpuMicroseconds();
        const auto start = Clock::now();
        runTick(withPaint);
        const auto elapsed = Clock::now() - start;
        cpuTimes.push_back(threadCpuMicroseconds() - cpuStart);
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        times.push_back(microseconds(elapsed));

        // A held frame keeps its buffer, so the same address means the same frame.
        const QImage &picture = FrameWindow::instance().picture();
        stale += picture.constBits() == previous ? 1 : 0;
        wrongSize += picture.size() == QSize(size.width, size.height) ? 0 : 1;
        previous = picture.constBits();
    }
    state.counters["median_us"] = median(times);
    state.counters["thread_cpu_us"] = median(cpuTimes);
    state.counters["stale"] = stale;
    if (stale > 0 || wrongSize > 0)
        state.SkipWithError((std::to_string(stale) + " ticks saw no new frame, " + std::to_string(wrongSize)
                             + " saw the wrong size")
                                .c_str());
    if (!program->errors.lastMessage().isEmpty())
        state.SkipWithError(("error report: " + program->errors.lastMessage().toStdString()).c_str());
}

void memcpyCase(benchmark::State &state, Size size)
{
    const std::size_t bytes = size.bytes();
    // Written once before timing so no copy pays for first-touch page faults.
    std::vector<unsigned char> from(bytes, 0x5a);
    std::vector<unsigned char> to(bytes, 0);
    benchmark::DoNotOptimize(from.data());
    benchmark::DoNotOptimize(to.data());
    auto &times = samples["memcpy"][size.name()];
    times.clear();
    for (auto _ : state) {
        const auto start = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
        const auto elapsed = Clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        times.push_back(microseconds(elapsed));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.counters["median_us"] = median(times);
}

double medianOf(const std::string &kind, const Size &size)
{
    const auto byKind = samples.find(kind);
    if (byKind == samples.end())
        return 0;
    const auto bySize = byKind->second.find(size.name());
    return bySize == byKind->second.end() ? 0 : median(bySize->second);
}

void printGoal(const char *label, double value, double goal)
{
    if (value <= 0) {
        std::printf("%-52s not measured\n", label);
        return;
    }
    std::printf("%-52s %7.3f  (goal <= %.1f: %s)\n", label, value, goal, value <= goal ? "met" : "MISSED");
}

void printSummary()
{
    std::printf("\nMedians over %d ticks per size (platform %s), microseconds\n", timedTicks,
                qPrintable(QGuiApplication::platformName()));
    std::printf("%-10s %10s %10s %11s %10s %10s %12s %11s\n", "size", "tick", "tick cpu", "tick+paint", "t+p cpu",
                "memcpy", "tick/memcpy", "t+p/memcpy");
    for (const Size &size : sizes) {
        const double tick = medianOf("tick", size);
        const double tickCpu = medianOf("tick cpu", size);
        const double paintedCpu = medianOf("tick+paint cpu", size);
        const double painted = medianOf("tick+paint", size);
        const double copy = medianOf("memcpy", size);
        if (tick <= 0 && painted <= 0 && copy <= 0)
            continue;
        std::printf("%-10s %10.1f %10.1f %11.1f %10.1f %10.1f %12.3f %11.3f\n", size.name().c_str(), tick, tickCpu,
                    painted, paintedCpu, copy, copy > 0 ? tick / copy : 0.0, copy > 0 ? painted / copy : 0.0);
    }
    const Size &small = sizes[0];
    const Size &full = sizes[std::size(sizes) - 1];
    const auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; };
    std::printf("\n");
    printGoal("(a) tick(1920x1080) / memcpy(1920x1080)", ratio(medianOf("tick", full), medianOf("memcpy", full)), 1.0);
    printGoal("(b) tick(1920x1080) / tick(320x240)", ratio(medianOf("tick", full), medianOf("tick", small)), 1.5);
    printGoal("    with paint: (a) tick+paint / memcpy at 1920x1080",
              ratio(medianOf("tick+paint", full), medianOf("memcpy", full)), 1.0);
    printGoal("    with paint: (b) tick+paint 1920x1080 / 320x240",
              ratio(medianOf("tick+paint", full), medianOf("tick+paint", small)), 1.5);
    std::fflush(stdout);
}

// Takes --ticks=N out of argv before Google Benchmark reads the rest.
void takeOwnOptions(int &argc, char **argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (const char *ticks = optionText(argv[i], "--ticks="))
            timedTicks = std::max(1, std::atoi(ticks));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    takeOwnOptions(argc, argv);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    dunel::capture::initGStreamer();
    program = new BenchProgram;

    for (const Size &size : sizes) {
        for (const bool withPaint : {false, true})
            benchmark::RegisterBenchmark(((withPaint ? "tick+paint/" : "tick/") + size.name()).c_str(), tickCase, size,
                                         withPaint)
                ->Iterations(timedTicks)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("memcpy/" + size.name()).c_str(), memcpyCase, size)
            ->Iterations(timedTicks)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();

    delete program;
    return 0;
}
