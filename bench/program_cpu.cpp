// Drives the whole program as a user leaves it running: what dunel's start-up
// builds (error report, Form1 hosting the GStreamer test pattern, load(),
// show()), switched to a chosen size, with the cycle started (Command3). After
// a warm-up it runs the event loop for the measured window and prints the CPU
// time (user + sys, all threads) this process spent in that window.
//
//   program_cpu [--seconds=30] [--warmup=3] [--width=1920] [--height=1080]
//               [--rate=30] [--pixel-format=BGRx|YUY2|...|JPEG]
//
// JPEG asks the test pattern for image/jpeg, encoded frame by frame as a
// camera delivers it.
//
// The last lines are "WALL_SECONDS <value>" and "CPU_SECONDS <value>" for
// scripts. Run it on a real
// display (or Xvfb) so the preview's painting is real X11 work; offscreen
// it paints into memory only.

#include "bench/bench_program.h"
#include "bench/bench_timing.h"
#include "device/gst_runtime.h"
#include "formats/video_format.h"
#include "classic/frame_window.h"
#include "classic/interval_timer.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using dunel::bench::Clock;
using dunel::bench::runLoopFor;
using dunel::capture::VideoFormat;
using dunel::classic::FrameWindow;

struct Options {
    double seconds = 30;
    double warmup = 3;
    int width = 1920;
    int height = 1080;
    int rate = 30;
    std::string pixelFormat = "BGRx";
};

// Returns whether arg is this option, so parse can try one name after another; value is written
// only on a match. The name includes its "=". atof turns text that is no number into 0.
bool readOption(const char *arg, const char *name, double &value)
{
    const char *text = dunel::bench::optionText(arg, name);
    if (text)
        value = std::atof(text);
    return text != nullptr;
}

// A repeated option overrides the earlier one. Sizes and rate go through double and are cut to
// whole numbers, so --rate=29.9 gives 29. An unknown argument ends the process with status 2.
Options parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        double value = 0;
        if (readOption(argv[i], "--seconds=", value))
            options.seconds = value;
        else if (readOption(argv[i], "--warmup=", value))
            options.warmup = value;
        else if (readOption(argv[i], "--width=", value))
            options.width = static_cast<int>(value);
        else if (readOption(argv[i], "--height=", value))
            options.height = static_cast<int>(value);
        else if (readOption(argv[i], "--rate=", value))
            options.rate = static_cast<int>(value);
        else if (const char *pixelFormat = dunel::bench::optionText(argv[i], "--pixel-format="))
            options.pixelFormat = pixelFormat;
        else {
            std::fprintf(stderr, "program_cpu: unknown option %s\n", argv[i]);
            std::exit(2);
        }
    }
    return options;
}

// CPU seconds since the process started, so the cost of a window is the difference between two of
// these.
struct CpuTime {
    double user = 0;
    double sys = 0;
    double total() const { return user + sys; }
};

// RUSAGE_SELF adds up the threads of the process, ended ones included. Seconds and microseconds
// are joined: 2 s and 500000 us give 2.5.
CpuTime selfCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// CPU seconds by thread name ("program_cpu" is the GUI thread, "source:src"
// GStreamer's streaming thread), from /proc/self/task.
std::map<std::string, double> cpuByThread()
{
    std::map<std::string, double> byName;
    // The kernel reports thread times in clock ticks; at 100 per second, 250 ticks are 2.5 s.
    const auto ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code error;
    // With the error code passed in, a directory that cannot be opened gives an empty map instead
    // of an exception.
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream file(task.path() / "stat");
        std::string stat;
        std::getline(file, stat);
        const auto open = stat.find('(');
        // A thread name may itself contain spaces or brackets, so it ends at the last ")". From
        // "12 (a) b) S 1" the name is "a) b" and the fields start at "S".
        const auto close = stat.rfind(')');
        // A thread can end between the listing and the read, which leaves stat empty. The last
        // test keeps substr below from throwing on a line cut off after the name.
        if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size())
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        // After the name: state is field 3, utime 14, stime 15.
        for (int n = 3; n <= 15 && rest >> field; ++n) {
            if (n == 14)
                utime = std::stod(field);
            if (n == 15)
                stime = std::stod(field);
        }
        // Threads of the same name are added together. An ended thread is no longer listed though
        // getrusage still counts it, so these sums can come to less than the process total.
        byName[stat.substr(open + 1, close - open - 1)] += (utime + stime) / ticksPerSecond;
    }
    return byName;
}

} // namespace

int main(int argc, char **argv)
{
    // Taken before Qt and GStreamer start, so the whole-run time includes their start-up.
    const auto started = Clock::now();
    QApplication application(argc, argv);
    // Parsed after QApplication has removed Qt's own arguments, such as -platform, which parse
    // would reject as unknown.
    const Options options = parse(argc, argv);

    dunel::capture::initGStreamer(&argc, &argv);
    dunel::bench::BenchProgram program;
    const dunel::classic::ErrorReport &errors = program.errors;
    dunel::classic::GstVideoCap *cap = program.cap;
    dunel::classic::MainWindow *form1 = program.form1.get();

    // Both spellings select image/jpeg, which goes without a pixel format; other names are passed
    // on as raw formats.
    const bool jpeg = options.pixelFormat == "JPEG" || options.pixelFormat == "MJPG";
    const VideoFormat format{jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("video/x-raw"),
                             jpeg ? QString() : QString::fromStdString(options.pixelFormat), options.width,
                             options.height, options.rate, 1};
    if (!cap->applyFormat(format)) {
        std::fprintf(stderr, "program_cpu: the test pattern refused %s %dx%d at %d fps: %s\n",
                     options.pixelFormat.c_str(), options.width, options.height, options.rate,
                     qPrintable(errors.lastMessage()));
        return 1;
    }
    int ticks = 0;
    QObject::connect(form1->Timer1, &dunel::classic::IntervalTimer::timeout, [&ticks] { ++ticks; });
    form1->Command3->click();

    runLoopFor(options.warmup);

    // Walking /proc costs CPU time itself. The threads are therefore read before the process total
    // here, and after it at the end of the window, which keeps both walks out of user and sys.
    const auto threadsBefore = cpuByThread();
    const CpuTime before = selfCpu();
    const auto windowStart = Clock::now();
    // The counters have been running since before the warm-up, so their values here are subtracted
    // after the window.
    const int ticksBefore = ticks;
    const std::uint64_t framesBefore = cap->receivedFrames();
    const std::uint64_t shownBefore = cap->presentedFrames();
    const std::uint64_t convertedBefore = cap->convertedFrames();

    runLoopFor(options.seconds);

    const CpuTime after = selfCpu();
    auto threads = cpuByThread();
    const double wall = std::chrono::duration<double>(Clock::now() - windowStart).count();
    const double total = std::chrono::duration<double>(Clock::now() - started).count();
    const int windowTicks = ticks - ticksBefore;
    const auto frames = static_cast<double>(cap->receivedFrames() - framesBefore);
    const auto shown = static_cast<double>(cap->presentedFrames() - shownBefore);
    const auto converted = static_cast<double>(cap->convertedFrames() - convertedBefore);
    // Without a Form2 the picture is a null image, and the report shows 0x0.
    const QImage picture = FrameWindow::existing() ? FrameWindow::existing()->picture() : QImage();

    const double user = after.user - before.user;
    const double sys = after.sys - before.sys;
    std::printf("program_cpu: platform %s, test pattern %dx%d %s %d/1, cycle %s ms, preview %s fps\n",
                qPrintable(QGuiApplication::platformName()), options.width, options.height,
                options.pixelFormat.c_str(), options.rate,
                qPrintable(form1->Text1->text()), qPrintable(form1->Text2->text()));
    // The share is of one core, so several busy threads can pass 100%: 45 s of CPU in a 30 s
    // window is 150%.
    std::printf("  window %.2f s: user %.3f s + sys %.3f s = %.3f s CPU (%.1f%% of one core)\n", wall, user, sys,
                user + sys, 100.0 * (user + sys) / wall);
    std::printf("  ticks %d (%.1f/s), frames received %.0f (%.1f/s), preview frames %.0f (%.1f/s), Form2 shows %dx%d%s\n",
                windowTicks, windowTicks / wall, frames, frames / wall, shown, shown / wall, picture.width(),
                picture.height(), form1->isVisible() ? "" : " (Form1 NOT visible)");
    // Grabs and preview frames share conversions where they can.
    std::printf("  conversions %.0f (%.1f/s)\n", converted, converted / wall);
    // Turns the totals into the window's share in place: 4.2 s before and 10.2 s after leave 6.0
    // s. A name not seen before the window counts from 0.
    for (auto &[name, seconds] : threads) {
        const auto earlier = threadsBefore.find(name);
        seconds -= earlier == threadsBefore.end() ? 0 : earlier->second;
    }
    // The map is ordered by name and its keys cannot be moved, so the entries are copied to sort
    // them by time, busiest first.
    std::vector<std::pair<std::string, double>> busiest(threads.begin(), threads.end());
    std::sort(busiest.begin(), busiest.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    std::printf("  by thread:");
    // Anything under 0.005 s would round to 0.00 in the output, so it is left out.
    for (const auto &[name, seconds] : busiest)
        if (seconds >= 0.005)
            std::printf(" %s %.2f s (%.1f%%)", name.c_str(), seconds, 100.0 * seconds / wall);
    std::printf("\n");
    // Here after is used without subtracting before, as it already counts from the start of the
    // process.
    std::printf("  whole run incl. start-up and warm-up: %.3f s CPU over %.2f s\n", after.total(), total);
    if (!errors.lastMessage().isEmpty())
        std::printf("  error report: %s\n", qPrintable(errors.lastMessage()));
    std::printf("WALL_SECONDS %.3f\n", wall);
    std::printf("CPU_SECONDS %.3f\n", user + sys);
    // Output to a pipe or file is buffered, so this gets the figures out before the windows and
    // the pipeline are torn down on return.
    std::fflush(stdout);
    return 0;
}
