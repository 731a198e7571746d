/*
 * Runs the server for one stream, from parsed options to exit code. The token is settled before
 * the capture session is made, the stream is prepared before the address is taken, and the stream
 * starts last, once its signals are connected. A failure up to the listen call returns its exit
 * code at once; after that the event loop runs until the stream finishes or a stop is requested.
 */
#include "serve/serve_command.h"

#include "capture/capture_session.h"
#include "capture/source_choice.h"
#include "headless/command_runner.h"
#include "headless/session_setup.h"
#include "headless/stop_signals.h"
#include "headless/stream_setup.h"
#include "serve/headless_stream_control.h"
#include "serve/profile_server.h"
#include "serve/serve_options.h"

#include <QCoreApplication>

#include <cstdio>

namespace dunel::serve {
namespace {

using profile::exitBadOption;
using profile::exitFailure;

void say(const QString &message)
{
    profile::sayLine(QStringLiteral("serve"), message);
}

int fail(int code, const QString &message)
{
    say(message);
    return code;
}

int serve(const ServeOptions &options)
{
    // The token first: a server beyond loopback without one never starts.
    std::optional<AccessToken> token;
    if (!options.tokenFile.isEmpty()) {
        QString problem;
        token = AccessToken::fromFile(options.tokenFile, &problem);
        if (!token)
            return fail(exitBadOption, problem);
    } else if (!isLoopback(options.listen.address)) {
        return fail(exitBadOption, QStringLiteral("--listen=%1 reaches beyond this machine: give the token in a file "
                                                  "with --token-file")
                                       .arg(options.listen.address.toString()));
    }
    // Noted before the token is filled in: afterwards a made token could not be told from one read
    // from the file, and only a made one is printed.
    const bool madeToken = !token;
    if (!token)
        token = AccessToken::generate();

    const profile::ProfileOptions &profileOptions = options.profile;
    capture::CaptureSession session(capture::SourceChoice::fromArgument(profileOptions.source));
    if (const auto failure = profile::setUpSession(session, profileOptions))
        return fail(failure->exitCode, failure->message);
    auto prepared = profile::StreamSetup::prepare(session, profileOptions, &say);
    if (const auto *failure = std::get_if<profile::SetupFailure>(&prepared))
        return fail(failure->exitCode, failure->message);
    const std::unique_ptr<profile::StreamSetup> setup =
        std::move(std::get<std::unique_ptr<profile::StreamSetup>>(prepared));

    profile::StopSignals stopSignals;
    LiveFeed feed;
    HeadlessStreamControl control(session, *setup, feed);
    // The server keeps references to control and feed, so it is declared after them and destroyed
    // before them.
    ProfileServer server(control, feed, *token);

    QString problem;
    if (!server.listen(options.listen.address, options.listen.port, &problem))
        return fail(exitFailure, problem);
    // The help text in serveUsage quotes this line, so the two have to change together.
    std::fprintf(stderr, "listening on %s\n", server.url().toLocal8Bit().constData());
    if (madeToken)
        say(QStringLiteral("token for commands: %1").arg(QString::fromLatin1(token->text())));
    std::fflush(stderr);

    QObject::connect(&server, &ProfileServer::notice, &say);
    QObject::connect(&session, &capture::CaptureSession::notice, &say);
    int exitCode = 0;
    bool ended = false;
    const auto end = [&](int code, const QString &message) {
        exitCode = code;
        ended = true;
        if (!message.isEmpty())
            say(message);
        QCoreApplication::exit(code);
    };
    QObject::connect(&control, &HeadlessStreamControl::finished, end);
    QObject::connect(&stopSignals, &profile::StopSignals::stopRequested, [&] { end(0, {}); });
    control.start();
    // QCoreApplication::exit() has no effect while no event loop runs. If the stream finishes
    // inside start(), ended is what keeps exec() from being entered to wait for an end that has
    // already been reported.
    if (!ended)
        QCoreApplication::exec();
    control.stop();
    return exitCode;
}

} // namespace

int runServeCommand(int argc, char **argv)
{
    return profile::runHeadlessCommand<ServeOptions>(
        argc, argv,
        {QStringLiteral("serve"), parseServeArguments, serveUsage,
         [](const ServeOptions &options) { return options.profile.source; }, serve});
}

} // namespace dunel::serve
