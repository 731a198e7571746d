// Leaves the cycle running as fast as it goes: the 1920x1080 test pattern,
// Text1 = 1 ms, 10,000 ticks. Prints the resident memory after a warm-up and
// at the end, so a leak on the tick path shows as growth. Built with the asan
// preset, LeakSanitizer also checks at exit.
//
//   long_run [--ticks=10000] [--warmup=500]

#include "bench/bench_program.h"
#include "bench/bench_timing.h"
#include "device/gst_runtime.h"
#include "classic/interval_timer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

namespace {

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int total = dunel::bench::optionValue(argc, argv, "--ticks=", 10000);
    const int warmup = dunel::bench::optionValue(argc, argv, "--warmup=", 500);

    dunel::capture::initGStreamer(&argc, &argv);
    dunel::bench::BenchProgram program;
    dunel::classic::MainWindow *form1 = program.form1.get();
    if (!program.cap->applyFormat({QStringLiteral("video/x-raw"), QStringLiteral("BGRx"), 1920, 1080, 30, 1})) {
        std::fprintf(stderr, "long_run: the test pattern refused 1920x1080\n");
        return 1;
    }

    int ticks = 0;
    long warmKiB = 0;
    QEventLoop loop;
    QObject::connect(form1->Timer1, &dunel::classic::IntervalTimer::timeout, [&] {
        ++ticks;
        if (ticks == warmup)
            warmKiB = residentKiB();
        if (ticks == total)
            loop.quit();
    });
    form1->Text1->setText(QStringLiteral("1"));
    QElapsedTimer clock;
    clock.start();
    form1->Command3->click();
    loop.exec();
    form1->Command4->click();
    const long endKiB = residentKiB();

    std::printf("long_run: %d ticks at 1 ms on 1920x1080 in %.1f s, %llu frames received\n", ticks,
                static_cast<double>(clock.elapsed()) / 1000.0,
                static_cast<unsigned long long>(program.cap->receivedFrames()));
    std::printf("  resident after %d ticks: %ld KiB, after %d: %ld KiB, growth %ld KiB\n", warmup, warmKiB, ticks,
                endKiB, endKiB - warmKiB);
    if (!program.errors.lastMessage().isEmpty())
        std::printf("  error report: %s\n", qPrintable(program.errors.lastMessage()));
    std::printf("GROWTH_KIB %ld\n", endKiB - warmKiB);
    return 0;
}
