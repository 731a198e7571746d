#include "app/command_line.h"

#include "capture/device_node.h"

namespace dunel::app {
namespace {

CommandLine failure(const QString &error)
{
    return {CommandLine::Action::Fail, {}, error};
}

CommandLine withSource(const QString &source)
{
    if (source.isEmpty())
        return failure(QStringLiteral("--source needs a value: test or a device such as /dev/video0"));
    if (source == QLatin1String("test"))
        return {CommandLine::Action::Run, source, {}};
    if (!source.startsWith(QLatin1Char('/')))
        return failure(QStringLiteral("unknown source '%1': use test or a device path such as /dev/video0").arg(source));
    if (const auto problem = capture::captureNodeProblem(source))
        return failure(*problem);
    return {CommandLine::Action::Run, source, {}};
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return {CommandLine::Action::Help, {}, {}};
        if (argument.startsWith(QLatin1String("--source="))) {
            result = withSource(argument.mid(9));
        } else if (argument == QLatin1String("--source")) {
            if (i + 1 >= arguments.size())
                return withSource(QString());
            result = withSource(arguments[++i]);
        } else {
            return failure(QStringLiteral("unknown option '%1' (see --help)").arg(argument));
        }
        if (result.action == CommandLine::Action::Fail)
            return result;
    }
    return result;
}

QString usage()
{
    return QStringLiteral(
        "Usage: dunel [--source=test|--source=/dev/videoN]\n"
        "Shows a camera's live picture and the red profile of row 120 of its frames.\n"
        "\n"
        "  --source=test         use the built-in test pattern instead of a camera\n"
        "  --source=/dev/videoN  open this V4L2 capture device\n"
        "                        (default: the first camera found)\n"
        "  -h, --help            show this help and exit\n");
}

} // namespace dunel::app
