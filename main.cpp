#include "app/command_line.h"
#include "app/startup.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (!dunel::app::startGStreamer(argc, argv))
        return 2;
    const auto commandLine = dunel::app::parseCommandLine(dunel::app::argumentBytes(argc, argv));
    switch (commandLine.action) {
    case dunel::app::CommandLine::Action::Help:
        std::fputs(dunel::app::usage().toLocal8Bit().constData(), stdout);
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
