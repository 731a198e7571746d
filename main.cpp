#include "app/command_line.h"
#include "app/standard_descriptors.h"
#include "app/startup.h"
#include "profile/profile_command.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    dunel::app::reserveStandardDescriptors();
    // The headless subcommand has its own options and needs no display.
    if (argc > 1 && std::strcmp(argv[1], "profile") == 0)
        return dunel::profile::runProfileCommand(argc, argv);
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
