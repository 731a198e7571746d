/*
 * Chooses between a subcommand and the graphical program. A first argument that matches the table
 * hands the whole run to that command, and its return value becomes the exit code. Otherwise
 * GStreamer is started, the command line parsed and the display prepared, in that order, before
 * the application runs.
 */
#include "app/command_line.h"
#include "app/standard_descriptors.h"
#include "app/startup.h"
#include "colour_command/colour_command.h"
#include "headless/calibrate_command.h"
#include "headless/profile_command.h"
#include "serve/serve_command.h"
#include "spectrum_commands/measure_commands.h"

#include <cstdio>
#include <cstring>

namespace {

// Subcommands have their own options and need no display.
struct Subcommand {
    // Compared with the whole first argument, including case, so an option placed before the name
    // keeps it from being found.
    const char *name;
    int (*run)(int argc, char **argv);
};
constexpr Subcommand subcommands[] = {
    {"profile", dunel::profile::runProfileCommand},
    {"calibrate", dunel::profile::runCalibrateCommand},
    {"serve", dunel::serve::runServeCommand},
    {"colour", dunel::colour_command::runColourCommand},
    {"dark", dunel::spectrum_commands::runDarkCommand},
    {"spectrum", dunel::spectrum_commands::runSpectrumCommand},
    {"response", dunel::spectrum_commands::runResponseCommand},
    {"tonecurve", dunel::spectrum_commands::runToneCurveCommand},
};

} // namespace

int main(int argc, char **argv)
{
    dunel::app::reserveStandardDescriptors();
    for (const Subcommand &subcommand : subcommands) {
        // The command gets the arguments unchanged, with its own name still at argv[1].
        if (argc > 1 && std::strcmp(argv[1], subcommand.name) == 0)
            return subcommand.run(argc, argv);
    }
    if (!dunel::app::startGStreamer(argc, argv))
        return 2;
    const auto commandLine = dunel::app::parseCommandLine(dunel::app::argumentBytes(argc, argv));
    switch (commandLine.action) {
    case dunel::app::CommandLine::Action::Help:
        std::fputs(dunel::app::usage().toLocal8Bit().constData(), stdout);
        return 0;
    case dunel::app::CommandLine::Action::Version:
        std::fputs(dunel::app::versionText().toLocal8Bit().constData(), stdout);
        return 0;
    // Exit code 2 stands for a bad command line or a failed GStreamer start, 1 for a display that
    // could not be prepared.
    case dunel::app::CommandLine::Action::Fail:
        std::fprintf(stderr, "dunel: %s\n", commandLine.error.toLocal8Bit().constData());
        return 2;
    case dunel::app::CommandLine::Action::Run:
        break;
    }
    if (!dunel::app::prepareDisplay(commandLine))
        return 1;
    return dunel::app::run(argc, argv, commandLine.source, commandLine.profileWindow);
}
