#include "headless/profile_command.h"

#include "capture/capture_session.h"
#include "capture/source_check.h"
#include "device/gst_runtime.h"
#include "capture/source_choice.h"
#include "handles/unique_fd.h"
#include "output/line_sink.h"
#include "output/output_file.h"
#include "headless/profile_options.h"
#include "headless/stream_setup.h"
#include "headless/stop_signals.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace dunel::profile {
namespace {

constexpr int exitFailure = 1;
constexpr int exitBadOption = 2;

void tell(const QString &message)
{
    std::fprintf(stderr, "dunel profile: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

int fail(int code, const QString &message)
{
    tell(message);
    return code;
}

int stream(const ProfileOptions &options)
{
    capture::CaptureSession session(capture::SourceChoice::fromArgument(options.source));
    if (const auto failure = setUpSession(session, options))
        return fail(failure->exitCode, failure->message);

    // Before the output is opened: a refusal leaves no file behind.
    auto prepared = StreamSetup::prepare(session, options, &tell);
    if (const auto *failure = std::get_if<SetupFailure>(&prepared))
        return fail(failure->exitCode, failure->message);
    const std::unique_ptr<StreamSetup> setup = std::move(std::get<std::unique_ptr<StreamSetup>>(prepared));

    // Signals are taken first, so that a stop ends a wait for a FIFO's
    // reader too.
    StopSignals stopSignals;
    // The output file, or standard output, which is not ours to close.
    capture::UniqueFd file;
    if (!options.output.isEmpty()) {
        OpenedOutput opened = openOutput(options.output, stopSignals.wakeDescriptor());
        if (!opened.fd.isValid()) {
            if (opened.error == 0)
                return 0;
            return fail(exitFailure, QStringLiteral("cannot write %1: %2")
                                         .arg(QFile::decodeName(options.output),
                                              QString::fromLocal8Bit(std::strerror(opened.error))));
        }
        file = std::move(opened.fd);
    }
    LineSink sink(file.isValid() ? file.get() : STDOUT_FILENO, stopSignals.wakeDescriptor());
    const std::unique_ptr<ProfileStream> made = setup->makeStream(sink, options.interval);
    ProfileStream &profile = *made;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &profile, &ProfileStream::stop);
    // Told on standard error; the stream goes on.
    QObject::connect(&session, &capture::CaptureSession::notice, &tell);
    int exitCode = 0;
    bool ended = false;
    QObject::connect(&profile, &ProfileStream::finished, [&](int code, const QString &message) {
        exitCode = code;
        ended = true;
        if (!message.isEmpty())
            fail(code, message);
        QCoreApplication::exit(code);
    });

    profile.start(setup->description());
    // start() may have finished already (no reader, no picture, --count=1),
    // when exit() has no loop to end yet.
    if (!ended)
        QCoreApplication::exec();
    return exitCode;
}

} // namespace

int runProfileCommand(int argc, char **argv)
{
    // GStreamer takes its own options (--gst-debug=...) out of argv first.
    try {
        capture::initGStreamer(&argc, &argv);
    } catch (const std::exception &e) {
        return fail(exitFailure, QString::fromUtf8(e.what()));
    }
    QCoreApplication application(argc, argv);
    QByteArrayList arguments;
    for (int i = 2; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const ProfileCommand command = parseProfileArguments(arguments);
    switch (command.action) {
    case ProfileCommand::Action::Help:
        std::fputs(profileUsage().toLocal8Bit().constData(), stdout);
        return 0;
    case ProfileCommand::Action::Fail:
        return fail(exitBadOption, command.error);
    case ProfileCommand::Action::Run:
        break;
    }
    // A source that is not there is a bad option, told as the window tells it.
    const QByteArray &source = command.options.source;
    if (!source.isEmpty()) {
        if (const auto problem = capture::sourceProblem(source))
            return fail(exitBadOption, *problem);
    }
    // The system refusing a timer or a pipe (out of descriptors, say) is a
    // failure to report in one line like any other, not an abort.
    try {
        return stream(command.options);
    } catch (const std::exception &e) {
        return fail(exitFailure, QString::fromUtf8(e.what()));
    }
}

} // namespace dunel::profile
