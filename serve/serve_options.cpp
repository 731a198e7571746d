/*
 * Splits the command line in two: the options that belong to serve are read here, and everything
 * else is collected and given to the parser of dunel profile. The two results are then merged into
 * one ServeCommand, with the output format forced. The first problem found ends the parse, so the
 * options of serve are judged before those of profile. The help text is kept here as well.
 */
#include "serve/serve_options.h"

#include "headless/option_value.h"

#include <QFile>

namespace dunel::serve {
namespace {

// Returns the problem, so an empty result means success; options is written only when the address
// could be read.
std::optional<QString> readListen(const QString &text, ServeOptions &options)
{
    const ListenAddressParse parsed = parseListenAddress(text);
    if (!parsed.address)
        return QStringLiteral("--listen: ") + parsed.error;
    options.listen = *parsed.address;
    return std::nullopt;
}

} // namespace

bool isLoopback(const QHostAddress &address)
{
    return address.isLoopback();
}

ServeCommand parseServeArguments(const QByteArrayList &arguments)
{
    ServeCommand command;
    QByteArrayList rest;
    bool listenSeen = false;
    bool tokenSeen = false;
    const auto fail = [](const QString &why) { return ServeCommand{ServeCommand::Action::Fail, {}, why}; };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray &argument = arguments[i];
        // Splitting at the first '=' lets one comparison catch both "--output" and "--output=x".
        // Names are compared whole, so "--token-file" is not mistaken for "--token".
        const qsizetype equals = argument.indexOf('=');
        const QByteArray name = equals < 0 ? argument : argument.left(equals);
        if (name == "--listen" || name == "--token-file") {
            const std::optional<QByteArray> given = dunel::profile::optionValue(arguments, i);
            if (!given)
                return fail(QStringLiteral("%1 needs a value").arg(QString::fromLatin1(name)));
            const QByteArray &value = *given;
            // A reference to the flag of whichever option this is, so one check serves both. A
            // repeat is refused even when it gives the same value.
            bool &seen = name == "--listen" ? listenSeen : tokenSeen;
            if (seen)
                return fail(QStringLiteral("%1 is given more than once").arg(QString::fromLatin1(name)));
            seen = true;
            if (name == "--listen") {
                if (const auto problem = readListen(QString::fromLocal8Bit(value), command.options))
                    return fail(*problem);
            } else {
                // An empty tokenFile in ServeOptions means that a token is to be made. Let
                // through, "--token-file=" would quietly do that instead of reporting the missing
                // name.
                if (value.isEmpty())
                    return fail(QStringLiteral("--token-file needs a file name"));
                // File names have their own decoding in Qt, which matches what QFile does when it
                // opens the file.
                command.options.tokenFile = QFile::decodeName(value);
            }
            continue;
        }
        // Caught here because dunel profile has both options: left in rest, they would reach its
        // parser.
        if (name == "--output" || name == "--format")
            return fail(QStringLiteral("%1 is not an option of dunel serve: its clients get JSON lines "
                                       "(see dunel serve --help)")
                            .arg(QString::fromLatin1(name)));
        if (name == "--token")
            return fail(QStringLiteral("--token: a token on the command line is visible to every user of the "
                                       "machine; put it in a file for --token-file"));
        // Order is kept, so an option and a value given as the next argument stay side by side for
        // the profile parser.
        rest << argument;
    }
    // Runs after the loop, so a bad --listen is reported even when --help is given too.
    const profile::ProfileCommand read = profile::parseProfileArguments(rest);
    switch (read.action) {
    case profile::ProfileCommand::Action::Help:
        return {ServeCommand::Action::Help, {}, {}};
    case profile::ProfileCommand::Action::Fail:
        // The profile parser's messages point to its own help. The copy is needed because
        // replace() edits in place and read is const.
        return fail(QString(read.error).replace(QStringLiteral("dunel profile --help"), QStringLiteral("dunel serve --help")));
    case profile::ProfileCommand::Action::Run:
        break;
    }
    command.options.profile = read.options;
    // Has to follow the assignment above, which overwrites the whole of profile, format included.
    command.options.profile.format = profile::OutputFormat::JsonLines;
    return command;
}

QString serveUsage()
{
    // The default address, the token's length and the limit of 32 clients are plain text here, so
    // a change to any of them in the code has to be repeated by hand.
    return QStringLiteral(
        "Usage: dunel serve [OPTION]...\n"
        "Serves the profile `dunel profile` streams to browsers and scripts: a live\n"
        "page with its plot, a WebSocket feed of the JSON lines, and the newest line.\n"
        "Ctrl+C or SIGTERM ends it.\n"
        "\n"
        "  --listen=ADDRESS:PORT      where to listen (default 127.0.0.1:8765; [::1]:PORT\n"
        "                             for IPv6; port 0 picks a free one); beyond loopback\n"
        "                             every request but the page needs the token\n"
        "  --token-file=FILE          the token, the first line of FILE (16 to 1024\n"
        "                             characters of A-Z a-z 0-9 - _ . ~); required beyond\n"
        "                             loopback; without it a token is made and printed\n"
        "                             once on standard error\n"
        "  -h, --help                 show this help and exit\n"
        "The source, format, control and preset, timing (--interval, --count,\n"
        "--duration) and sampling options are those of dunel profile (see dunel profile\n"
        "--help), and so are --metrics, --trend, --trends-only, --mqtt, --mqtt-topic,\n"
        "--linear, --hdr, --corrected and --tone-curve; --output and --format are not\n"
        "taken. On a stored wavelength calibration the metadata carries each column's\n"
        "wavelength and the page plots the spectrum against it.\n"
        "\n"
        "Paths: / the live page; /ws the WebSocket feed (the metadata object, then\n"
        "each line); /profile.json and /profile.csv the newest line; /status a JSON\n"
        "summary. The token goes in the query (?token=...) or as\n"
        "'Authorization: Bearer TOKEN'. Commands over the WebSocket, JSON objects from a\n"
        "client that connected with the token or that carry it as \"token\":\n"
        "  {\"command\":\"start\"}  {\"command\":\"stop\"}  {\"command\":\"interval\",\"ms\":50}\n"
        "  {\"command\":\"control\",\"name\":\"gain\",\"value\":200}\n"
        "each answered with {\"reply\":COMMAND,\"ok\":true} or {\"reply\":...,\"error\":...}.\n"
        "At most 32 clients (more get 503); a client that does not keep up is dropped.\n"
        "Once it listens it says 'listening on http://ADDRESS:PORT/' on standard error.\n"
        "Exit status: 0 when interrupted or done, 1 when the camera fails or the address\n"
        "cannot be had, 2 for a bad option.\n");
}

} // namespace dunel::serve
