// What the profile window adds to the processing cycle. The program as it
// starts (Form1 hosting the moving test pattern at 1920x1080, 60 fps) runs
// its cycle at 10 ms; the GUI thread's CPU per tick and the gaps between
// ticks are measured without the window, with the window open on all 1920
// columns and every processing option on (red, green and blue, a band of 4
// rows, a tilt, running mean, smoothing, peak hold, dark and reference as
// transmittance, peaks, waterfall), and without it again.
//
// Two windows are measured: one red trace of one row, and the heaviest
// sampling, red, green and blue over a tilted band of 4 rows.
//
// Then the plot alone: QCustomPlot redrawing three 1920-point traces, the
// clipped marks and the peak labels, as the window does at most 10 times a
// second (10 profiles a second is the 100 ms default cycle).
//
//   profile_window_bench [--seconds=10] [--warmup=2]
//
// Run offscreen (the default) for the figures, or with QT_QPA_PLATFORM=xcb
// on Xvfb for X11's share of the repaint.

#include "classic/profile_window_entry.h"
#include "bench/bench_program.h"
#include "bench/bench_timing.h"
#include "device/gst_runtime.h"
#include "formats/video_format.h"
#include "classic/interval_timer.h"
#include "profile_window/profile_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace dunel::bench;
using dunel::profile_window::ProfileWindow;

constexpr int intervalMs = 10;

struct Phase {
    const char *name;
    int ticks = 0;
    double guiCpuPerTickUs = 0;
    double processCpuPerTickUs = 0;
    double medianGapMs = 0;
    double worstGapMs = 0;
    int lateTicks = 0; // more than one interval late: a gap above two intervals
};

struct TickLog {
    std::vector<Clock::time_point> times;
};

Phase measure(const char *name, double seconds, TickLog &log)
{
    log.times.clear();
    const double gui = threadCpuSeconds();
    const double process = processCpuSeconds();
    runLoopFor(seconds);
    Phase phase{name};
    phase.ticks = static_cast<int>(log.times.size());
    const double ticks = std::max(1, phase.ticks);
    phase.guiCpuPerTickUs = (threadCpuSeconds() - gui) / ticks * 1e6;
    phase.processCpuPerTickUs = (processCpuSeconds() - process) / ticks * 1e6;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < log.times.size(); ++i)
        gaps.push_back(milliseconds(log.times[i] - log.times[i - 1]));
    phase.medianGapMs = median(gaps);
    phase.worstGapMs = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    phase.lateTicks = static_cast<int>(std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 2 * intervalMs; }));
    return phase;
}

void print(const Phase &p)
{
    std::printf("%-28s %7d %14.1f %16.1f %10.2f %10.2f %6d\n", p.name, p.ticks, p.guiCpuPerTickUs,
                p.processCpuPerTickUs, p.medianGapMs, p.worstGapMs, p.lateTicks);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    double seconds = 10;
    double warmup = 2;
    for (int i = 1; i < argc; ++i) {
        if (const char *secondsText = optionText(argv[i], "--seconds="))
            seconds = std::atof(secondsText);
        else if (const char *warmupText = optionText(argv[i], "--warmup="))
            warmup = std::atof(warmupText);
        else {
            std::fprintf(stderr, "profile_window_bench: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    QApplication application(argc, argv);
    dunel::capture::initGStreamer(&argc, &argv);
    QTemporaryDir settings;

    BenchProgram program;
    dunel::classic::ErrorReport &errors = program.errors;
    dunel::classic::GstVideoCap *cap = program.cap;
    dunel::classic::MainWindow *form1 = program.form1.get();
    const dunel::capture::VideoFormat format{QStringLiteral("video/x-raw"), QStringLiteral("BGRx"), 1920, 1080, 60, 1};
    if (!cap->applyFormat(format)) {
        std::fprintf(stderr, "profile_window_bench: the test pattern refused 1920x1080 BGRx at 60 fps: %s\n",
                     qPrintable(errors.lastMessage()));
        return 1;
    }
    TickLog log;
    QObject::connect(form1->Timer1, &dunel::classic::IntervalTimer::timeout, [&log] { log.times.push_back(Clock::now()); });
    form1->Text1->setText(QString::number(intervalMs));
    form1->Command3->click();
    runLoopFor(warmup);

    std::vector<Phase> phases;
    phases.push_back(measure("tick alone", seconds, log));

    struct Setup {
        const char *name;
        dunel::profile_window::ChannelChoice channel;
        int band;
        double tilt;
    } const setups[] = {
        {"window: red, 1 row", dunel::profile_window::ChannelChoice::Red, 1, 0.0},
        {"window: R+G+B, 4 rows, tilt", dunel::profile_window::ChannelChoice::RedGreenBlue, 4, 0.02},
    };
    std::vector<std::pair<const Setup *, std::size_t>> withWindow;
    for (const Setup &setup : setups) {
        ProfileWindow *window =
            dunel::classic::openProfileWindow(*form1, errors, {}, settings.filePath(QStringLiteral("p.ini")));
        if (!window)
            return 1;
        dunel::profile::ProfileRegion region;
        region.row = 300;
        region.band = setup.band;
        region.firstColumn = 0;
        region.lastColumn = 1919;
        region.tilt = setup.tilt;
        window->setRegion(region);
        window->setChannelChoice(setup.channel);
        dunel::measure::ProcessingOptions options;
        options.meanCount = 10;
        options.smoothing = 0.5;
        options.peakHold = true;
        options.result = dunel::measure::ResultKind::Transmittance;
        window->setProcessing(options);
        window->captureDark();
        runLoopFor(0.5);
        window->captureReference();
        runLoopFor(warmup);
        if (window->measured().dark.empty() || window->measured().reference.empty()) {
            std::fprintf(stderr, "profile_window_bench: dark or reference not captured\n");
            return 1;
        }
        phases.push_back(measure(setup.name, seconds, log));
        withWindow.emplace_back(&setup, phases.size() - 1);
        window->close();
        delete window; // its deferred deletion waits for an outer event loop this bench does not run
        runLoopFor(warmup);
        phases.push_back(measure("tick alone", seconds, log));
    }

    std::printf("\nCycle at %d ms on the %s platform, 1920x1080 test pattern, %.0f s per phase; the window on\n"
                "columns 0-1919 with mean of 10, smoothing 0.5, peak hold, dark, reference as transmittance,\n"
                "peaks and waterfall\n",
                intervalMs, qPrintable(QGuiApplication::platformName()), seconds);
    std::printf("%-28s %7s %14s %16s %10s %10s %6s\n", "phase", "ticks", "GUI cpu/tick", "process cpu/tick",
                "gap med", "gap worst", "late");
    std::printf("%-28s %7s %14s %16s %10s %10s %6s\n", "", "", "us", "us", "ms", "ms", ">2x");
    for (const Phase &p : phases)
        print(p);
    std::printf("\n");
    for (const auto &[setup, index] : withWindow) {
        const Phase &with = phases[index];
        const double alone = (phases[index - 1].guiCpuPerTickUs + phases[index + 1].guiCpuPerTickUs) / 2;
        const double extra = with.guiCpuPerTickUs - alone;
        std::printf("%-28s extra GUI-thread CPU per tick %7.1f us (goal <= 1000: %s); late ticks %d (goal 0: %s)\n",
                    setup->name, extra, extra <= 1000 ? "met" : "MISSED", with.lateTicks,
                    with.lateTicks == 0 ? "met" : "MISSED");
    }

    // The plot alone, on a fresh window fed the same frames.
    ProfileWindow *window = dunel::classic::openProfileWindow(*form1, errors, {}, settings.filePath(QStringLiteral("p.ini")));
    runLoopFor(1);
    form1->Command4->click();
    std::vector<double> replots;
    for (int i = 0; i < 100; ++i) {
        window->showFrame(cap->grabImage());
        window->refreshNow(); // refresh and draw, once without timing to settle
        QElapsedTimer timer;
        timer.start();
        window->plot()->replot(QCustomPlot::rpImmediateRefresh);
        replots.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
    }
    const double replot = median(replots);
    std::printf("QCustomPlot redraw of %zu traces x %zu columns: median %.0f us; at 10 profiles a second "
                "that is %.1f %% of one core\n",
                window->plot()->traceCount(), window->measured().result.size(), replot, replot * 10 / 1e6 * 100);
    if (!errors.lastMessage().isEmpty())
        std::printf("error report: %s\n", qPrintable(errors.lastMessage()));
    window->close();
    return 0;
}
