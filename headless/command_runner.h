#pragma once

// How every headless command (profile, calibrate, serve and the measuring
// ones) starts and ends. GStreamer takes its own options (--gst-debug=...)
// out of argv first; the arguments after the command's name are read; the
// help goes to standard output (exit 0) and a bad option is one line (exit
// 2); a named source that is not there is a bad option too, told as the
// window tells it. What the command then throws (the system refusing a
// timer or a pipe, out of descriptors, say) is a failure told in one line
// like any other (exit 1), not an abort.
//
//   return runHeadlessCommand<ProfileOptions>(argc, argv, {QStringLiteral("profile"), parseProfileArguments,
//       profileUsage, [](const ProfileOptions &o) { return o.source; }, stream});

#include "headless/exit_status.h"
#include "headless/parsed_command.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QCoreApplication>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace dunel::profile {

// "dunel COMMAND: message" on standard error, at once.
void sayLine(const QString &command, const QString &message);

template <typename Options>
struct HeadlessCommand {
    // As on the command line: "profile".
    QString name;
    std::function<ParsedCommand<Options>(const QByteArrayList &)> parse;
    std::function<QString()> usage;
    // The --source given, empty for none.
    std::function<QByteArray(const Options &)> source;
    std::function<int(const Options &)> run;
};

namespace runner_detail {

// Nothing when GStreamer started; else the reason.
std::optional<QString> startGStreamer(int *argc, char ***argv);
// argv after the program's and the command's names.
QByteArrayList commandArguments(int argc, char **argv);
void printUsage(const QString &usage);
// Why the named source cannot serve, checked as the window checks it.
std::optional<QString> sourceProblem(const QByteArray &source);

} // namespace runner_detail

template <typename Options>
int runHeadlessCommand(int argc, char **argv, const HeadlessCommand<Options> &command)
{
    const auto fail = [&command](int code, const QString &message) {
        sayLine(command.name, message);
        return code;
    };
    if (const auto refused = runner_detail::startGStreamer(&argc, &argv))
        return fail(exitFailure, *refused);
    QCoreApplication application(argc, argv);
    const ParsedCommand<Options> parsed = command.parse(runner_detail::commandArguments(argc, argv));
    switch (parsed.action) {
    case ParsedCommand<Options>::Action::Help:
        runner_detail::printUsage(command.usage());
        return 0;
    case ParsedCommand<Options>::Action::Fail:
        return fail(exitBadOption, parsed.error);
    case ParsedCommand<Options>::Action::Run:
        break;
    }
    if (const auto problem = runner_detail::sourceProblem(command.source(parsed.options)))
        return fail(exitBadOption, *problem);
    try {
        return command.run(parsed.options);
    } catch (const std::exception &e) {
        return fail(exitFailure, QString::fromUtf8(e.what()));
    }
}

} // namespace dunel::profile
