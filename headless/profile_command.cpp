#include "headless/profile_command.h"

#include "capture/capture_session.h"
#include "capture/source_choice.h"
#include "handles/unique_fd.h"
#include "headless/command_runner.h"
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
#include <fcntl.h>
#include <unistd.h>

namespace dunel::profile {
namespace {

void tell(const QString &message)
{
    sayLine(QStringLiteral("profile"), message);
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
    return runHeadlessCommand<ProfileOptions>(
        argc, argv,
        {QStringLiteral("profile"), parseProfileArguments, profileUsage,
         [](const ProfileOptions &options) { return options.source; }, stream});
}

} // namespace dunel::profile
