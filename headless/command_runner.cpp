/*
 * Holds the steps of a headless command that do not depend on its options type, so that the
 * template runHeadlessCommand can call them in turn: GStreamer, arguments, help text, source
 * check.
 */
#include "headless/command_runner.h"

#include "capture/source_check.h"
#include "device/gst_runtime.h"

#include <cstdio>

namespace dunel::profile {

void sayLine(const QString &command, const QString &message)
{
    std::fprintf(stderr, "dunel %s: %s\n", command.toLocal8Bit().constData(), message.toLocal8Bit().constData());
    std::fflush(stderr);
}

namespace runner_detail {

std::optional<QString> startGStreamer(int *argc, char ***argv)
{
    try {
        capture::initGStreamer(argc, argv);
    } catch (const std::exception &e) {
        // Returned as a value because runHeadlessCommand makes this call outside its try.
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

QByteArrayList commandArguments(int argc, char **argv)
{
    QByteArrayList arguments;
    for (int i = 2; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    return arguments;
}

void printUsage(const QString &usage)
{
    std::fputs(usage.toLocal8Bit().constData(), stdout);
}

std::optional<QString> sourceProblem(const QByteArray &source)
{
    // No source was named, so there is nothing to check.
    if (source.isEmpty())
        return std::nullopt;
    return capture::sourceProblem(source);
}

} // namespace runner_detail
} // namespace dunel::profile
