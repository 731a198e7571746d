#pragma once

#include "headless/parsed_command.h"
#include "headless/profile_options.h"
#include "serve/listen_address.h"

#include <QHostAddress>
#include <QString>

namespace dunel::serve {

// What `dunel serve` was asked to do: the source, format, timing and
// sampling options of `dunel profile`, and where to listen.
struct ServeOptions {
    profile::ProfileOptions profile;
    ListenAddress listen;
    // Empty: a token is made at start and told once. The file's name as
    // given (never the token itself on the command line, which other users
    // of the machine can read).
    QString tokenFile;
};

using ServeCommand = profile::ParsedCommand<ServeOptions>;

// Reads the arguments after "serve": --listen=ADDR:PORT ([ADDR]:PORT for
// IPv6; port 0 picks a free one) and --token-file=FILE, and the rest as
// `dunel profile` reads them, but for --output and --format (the feed is
// JSON lines to its clients).
ServeCommand parseServeArguments(const QByteArrayList &arguments);

// True when the address reaches only this machine.
bool isLoopback(const QHostAddress &address);

QString serveUsage();

} // namespace dunel::serve
