#include "app/command_line.h"
#include "app/startup.h"

#include <cstdio>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const auto commandLine = dunel::app::parseCommandLine(arguments);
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
    return dunel::app::run(argc, argv, commandLine.source);
}
