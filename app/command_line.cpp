/*
 * Turns the argument bytes into one CommandLine in a single pass from left to right. Help, version
 * and errors end the pass at once, so the first of them decides the outcome. A source is checked
 * as soon as it is met, while the options meant for Qt are recognised mainly so that they and
 * their values are not reported as unknown. The version and usage texts are built here as well.
 */
#include "app/command_line.h"

#include "capture/source_check.h"
#include "simulator/simulator_settings.h"

#include <QFile>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace dunel::app {
namespace {

// The braces fill action, source, error, platform and display by position, here and in the other
// returns. The two flags behind them keep their default of false, and a new field placed among the
// first five would shift the values.
CommandLine failure(const QString &error)
{
    return {CommandLine::Action::Fail, {}, error, {}, {}};
}

// Builds a complete new result, either Run with the source's bytes unchanged or Fail with the
// reason. A caller that assigns it loses whatever its result held before.
CommandLine withSource(const QByteArray &source)
{
    if (source.isEmpty())
        return failure(QStringLiteral("--source needs a value: test, spectrum:LAMP, a device such as /dev/video0 "
                                      "or a picture or video file"));
    if (const auto problem = capture::sourceProblem(source))
        return failure(*problem);
    return {CommandLine::Action::Run, source, {}, {}, {}};
}

// The options QGuiApplication, QApplication and the X11 plugin take out of
// argv themselves, with one or two leading dashes.
struct QtOption {
    // Stored without dashes, since qtOption strips one or two of them before comparing.
    std::string_view name;
    bool takesValue;
};
constexpr QtOption qtOptions[] = {
    {"platform", true},    {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"display", true},     {"name", true},               {"visual", true},        {"geometry", true},
    {"qwindowgeometry", true}, {"title", true},          {"qwindowtitle", true},  {"icon", true},
    {"qwindowicon", true}, {"style", true},              {"stylesheet", true},    {"session", true},
    {"reverse", false},    {"widgetcount", false},       {"nograb", false},       {"dograb", false},
    {"testability", false}, {"qdevel", false},
};

// Finds the table entry for an argument given as -name or --name, or null. The whole name must
// match: "-platform" is found, "-platform=xcb" is not. The pointer leads into the constant table,
// so it stays valid after the call.
const QtOption *qtOption(const QByteArray &argument)
{
    if (!argument.startsWith('-'))
        return nullptr;
    const std::string_view name(argument.constData() + (argument.startsWith("--") ? 2 : 1));
    const auto it = std::find_if(std::begin(qtOptions), std::end(qtOptions),
                                 [&](const QtOption &option) { return option.name == name; });
    return it == std::end(qtOptions) ? nullptr : &*it;
}

// -style=NAME, -stylesheet=FILE and -qmljsdebugger=... carry their value.
bool isQtOptionWithInlineValue(const QByteArray &argument)
{
    // Drops one of two leading dashes, so "--style=fusion" is compared as "-style=fusion" and one
    // set of prefixes serves both spellings.
    const QByteArray bare = argument.startsWith("--") ? argument.mid(1) : argument;
    return bare.startsWith("-style=") || bare.startsWith("-stylesheet=") || bare.startsWith("-qmljsdebugger=");
}

} // namespace

CommandLine parseCommandLine(const QByteArrayList &arguments)
{
    CommandLine result;
    // Kept apart from result because a later --source replaces result as a whole. With
    // "--profile-window --source=test" a flag stored there directly would be lost; these values
    // are copied in after the loop instead.
    QByteArray platform, display;
    bool profileWindow = false, platformPluginPath = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray &argument = arguments[i];
        if (argument == "--help" || argument == "-h")
            return {CommandLine::Action::Help, {}, {}, {}, {}};
        if (argument == "--version" || argument == "-V")
            return {CommandLine::Action::Version, {}, {}, {}, {}};
        if (argument == "--profile-window") {
            profileWindow = true;
        } else if (argument.startsWith("--source=")) {
            // 9 is the length of "--source=", so "--source=test" passes on "test". With nothing
            // after the sign the value is empty, and withSource answers with the list of possible
            // values.
            result = withSource(argument.mid(9));
        } else if (argument == "--source") {
            // A missing value takes the same path as an empty one and gives the same message.
            if (i + 1 >= arguments.size())
                return withSource({});
            // Stepping i here keeps the value from being read as an option in the next round. It
            // is taken whatever it looks like: in "--source --help" the source is "--help". When
            // --source is given twice the last one counts, but a bad earlier one has already ended
            // the parse.
            result = withSource(arguments[++i]);
        } else if (const QtOption *option = qtOption(argument)) {
            if (option->takesValue) {
                if (i + 1 >= arguments.size())
                    return failure(QStringLiteral("%1 needs a value (see --help)").arg(QString::fromLatin1(argument)));
                // Values of the other options are skipped too; without that, the "fusion" of
                // "-style fusion" would be rejected as an unknown option. Of a repeated -platform
                // or -display the last value is kept.
                const QByteArray &value = arguments[++i];
                if (option->name == "platform")
                    platform = value;
                else if (option->name == "display")
                    display = value;
                else if (option->name == "platformpluginpath")
                    platformPluginPath = true;
            }
        } else if (isQtOptionWithInlineValue(argument)) {
            continue;
        } else {
            // Plain words end here too, for instance a file name given without --source=. The
            // bytes are decoded the way Qt decodes file names, so such a name reads properly in
            // the message.
            return failure(QStringLiteral("unknown option '%1' (see --help)").arg(QFile::decodeName(argument)));
        }
        // Only a rejected source gets this far with Fail, as the other failures return directly.
        // Leaving now keeps a later valid --source from overwriting the error.
        if (result.action == CommandLine::Action::Fail)
            return result;
    }
    // Reached only with the action Run. Without any --source the source is still empty, which
    // stands for the default camera.
    result.platform = platform;
    result.display = display;
    result.profileWindow = profileWindow;
    result.platformPluginPath = platformPluginPath;
    return result;
}

QString versionText()
{
    // The literals are joined at compile time, so DUNEL_VERSION has to be defined as a quoted
    // string.
    return QStringLiteral("dunel " DUNEL_VERSION "\n");
}

QString usage()
{
    // The simulator's own help is appended at run time; it is what "(below)" at --source=spectrum
    // points to.
    return QStringLiteral(
        "Usage: dunel [--source=SOURCE] [--profile-window] [Qt options] [GStreamer options]\n"
        "       dunel profile [OPTION]...\n"
        "       dunel serve [OPTION]...\n"
        "       dunel colour FILE [--format=table|json]\n"
        "       dunel dark [OPTION]...\n"
        "       dunel spectrum [OPTION]...\n"
        "       dunel response --lamp=LAMP [OPTION]...\n"
        "       dunel tonecurve [OPTION]...\n"
        "       dunel calibrate --lamp=LAMP [OPTION]...\n"
        "Shows a camera's live picture and the red profile of row 120 of its frames.\n"
        "'dunel profile' streams that profile as CSV or JSON lines without a window\n"
        "(see dunel profile --help). 'dunel serve' serves it to browsers and scripts:\n"
        "a live page and a WebSocket feed on 127.0.0.1:8765 (see dunel serve --help).\n"
        "'dunel colour' prints the colour and light metrics (CCT, CRI ...) of a\n"
        "spectrum file. 'dunel dark' stores a dark profile, 'dunel tonecurve' the\n"
        "camera's tone curve from an exposure sweep, 'dunel response' the\n"
        "instrument's spectral response from a lamp of known spectrum, and 'dunel\n"
        "spectrum' measures one calibrated spectrum in relative irradiance (see\n"
        "their --help). 'dunel calibrate' finds a spectrometer's wavelength\n"
        "calibration from a lamp's lines.\n"
        "\n"
        "  --source=test         use the built-in test pattern instead of a camera\n"
        "                        (test:restart=N: a restart marker every N rows of\n"
        "                        MCUs in its JPEG frames, as many UVC cameras write)\n"
        "  --source=/dev/videoN  open this V4L2 capture device\n"
        "                        (default: the first camera found)\n"
        "  --source=spectrum:LAMP[,KEY=VALUE...]\n"
        "                        the simulated spectrometer (below)\n"
        "  --source=FILE         a picture (delivered 30 times a second) or a video\n"
        "                        file (looped) as the camera\n"
        "  --profile-window      also open the profile window (Ctrl+P in the main window)\n"
        "  -h, --help            show this help and exit\n"
        "  -V, --version         show the version and exit\n"
        "\n"
        "Qt's standard options are honoured, among them -platform NAME (xcb, wayland,\n"
        "offscreen...), -display X11DISPLAY, -style NAME, -stylesheet FILE and -reverse.\n"
        "GStreamer's --gst-* options are honoured too, for example --gst-debug=2 or\n"
        "--gst-debug-level=3; gst-launch-1.0 --help-gst lists them all.\n") + QStringLiteral("\n") + simulator::simulatorHelp();
}

} // namespace dunel::app
