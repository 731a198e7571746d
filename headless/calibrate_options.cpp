/*
 * Turns the arguments of the calibrate command into its options, or into a request for help or an
 * error message. A single pass sorts them: the command's own options are checked and stored at
 * once, those that only suit a running stream are refused, and the rest are collected and given to
 * the profile command's parser afterwards. That parser's result becomes the shared part of the
 * options, so both commands read source, format, controls and region by the same rules.
 */
#include "headless/calibrate_options.h"

#include "controls/control_settings.h"
#include "headless/option_value.h"
#include "wavelength/auto_calibration.h"

#include <set>

namespace dunel::profile {
namespace {

// `dunel profile`'s options that mean nothing for a calibration.
const std::set<QByteArray> &streamOnlyOptions()
{
    // Compared with the name in front of any equals sign, so --count=5 and --count 5 are both
    // refused. Left out of this set, such an option would be passed on to the profile parser like
    // other shared ones.
    static const std::set<QByteArray> names{"--interval", "--count", "--duration", "--output", "--metrics"};
    return names;
}

// The options go back empty, so nothing half parsed reaches the caller.
CalibrateCommand failure(const QString &why)
{
    return {CalibrateCommand::Action::Fail, {}, why};
}

} // namespace

CalibrateCommand parseCalibrateArguments(const QByteArrayList &arguments)
{
    CalibrateCommand command;
    CalibrateOptions &o = command.options;
    QByteArrayList shared;
    std::set<QByteArray> seen;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray &argument = arguments[i];
        // Arguments are judged from left to right: --help before a faulty --save=1 shows the help,
        // after it the fault is reported.
        if (argument == "--help" || argument == "-h")
            return {CalibrateCommand::Action::Help, {}, {}};
        // Only the first equals sign separates name from value, so --control=gain=5 has the name
        // --control.
        const qsizetype equals = argument.indexOf('=');
        const QByteArray name = equals < 0 ? argument : argument.left(equals);
        if (streamOnlyOptions().count(name))
            return failure(QStringLiteral("unknown option '%1' (see dunel calibrate --help)").arg(QString::fromLocal8Bit(name)));
        if (name == "--save") {
            if (equals >= 0)
                return failure(QStringLiteral("--save takes no value"));
            // The flag itself serves as the record of an earlier --save, which is why the set of
            // seen names is not consulted here.
            if (o.save)
                return failure(QStringLiteral("--save is given more than once"));
            o.save = true;
            continue;
        }
        const bool own = name == "--lamp" || name == "--frames" || name == "--format";
        // Names unknown to this command land here too and are left for the profile parser to
        // judge.
        if (!own) {
            // Remembered here because the parsed region alone does not show whether a value was
            // typed or is a default, and the calibration has defaults of its own for both.
            o.columnsGiven = o.columnsGiven || name == "--columns";
            o.channelGiven = o.channelGiven || name == "--channel";
            shared << argument;
            // A value in the next argument goes along with its option.
            if (equals < 0 && name.startsWith("--") && i + 1 < arguments.size())
                shared << arguments[++i];
            continue;
        }
        const std::optional<QByteArray> given = optionValue(arguments, i);
        if (!given)
            return failure(QStringLiteral("%1 needs a value").arg(QString::fromLocal8Bit(name)));
        const QByteArray &value = *given;
        // Covers just the three options with a value that are handled here; repeats among the
        // forwarded ones are up to the profile parser.
        if (!seen.insert(name).second)
            return failure(QStringLiteral("%1 is given more than once").arg(QString::fromLocal8Bit(name)));
        const QString text = QString::fromLocal8Bit(value);
        if (name == "--lamp") {
            // Lower case is used for the check and for the stored name alike, so CFL is accepted
            // and kept as cfl.
            if (!wavelength::proposalLampNames().contains(text.toLower()))
                return failure(QStringLiteral("--lamp: '%1' is not one of %2")
                                   .arg(text, wavelength::proposalLampNames().join(QStringLiteral(", "))));
            o.lamp = text.toLower();
        } else if (name == "--frames") {
            const auto frames = capture::readWholeNumber(text);
            // The lower bound keeps the later division by the frame count away from zero, and the
            // upper one makes the narrowing to int harmless.
            if (!frames || *frames < 1 || *frames > 1000)
                return failure(QStringLiteral("--frames: '%1' is not a whole number from 1 to 1000").arg(text));
            o.frames = static_cast<int>(*frames);
        } else {
            if (text != QLatin1String("text") && text != QLatin1String("json"))
                return failure(QStringLiteral("--format: '%1' is not text or json").arg(text));
            o.json = text == QLatin1String("json");
        }
    }
    // Checked after the loop, so --lamp may stand anywhere. It also comes before the shared
    // options are parsed, so a missing lamp is reported ahead of a mistake in those.
    if (o.lamp.isEmpty())
        return failure(QStringLiteral("--lamp is needed: say which lamp is in front (%1)")
                           .arg(wavelength::proposalLampNames().join(QStringLiteral(", "))));
    const ProfileCommand profile = parseProfileArguments(shared);
    if (profile.action == ProfileCommand::Action::Fail) {
        QString error = profile.error;
        // The borrowed parser names its own command in the hint, which would send the user to the
        // wrong help.
        return failure(error.replace(QStringLiteral("dunel profile --help"), QStringLiteral("dunel calibrate --help")));
    }
    o.shared = profile.options;
    return command;
}

// The lamp names come from the same list the parser checks against, so the two cannot drift apart.
// The limits and defaults quoted are fixed text and have to be changed by hand along with the code
// that applies them.
QString calibrateUsage()
{
    return QStringLiteral(
               "Usage: dunel calibrate --lamp=LAMP [OPTION]...\n"
               "Finds the wavelength calibration of a spectrometer from a lamp's lines,\n"
               "without picking peaks: the peaks of the averaged profile are matched to the\n"
               "lamp's lines (in either direction, without a starting guess), a polynomial of\n"
               "degree 1 to 3 is fitted by least squares, and the result is refused when\n"
               "fewer than 4 lines match, their RMS residual exceeds 0.5 nm, the mapping\n"
               "turns back within the frame, most strong peaks are no lines of the lamp, or\n"
               "another mapping explains the peaks nearly as well.\n"
               "\n"
               "  --lamp=%1\n"
               "                             the lamp in front of the slit (cfl: a fluorescent\n"
               "                             lamp, mercury with its phosphors' lines; any: the\n"
               "                             one that fits best)\n"
               "  --source, --size, --pixel-format, --rate, --control, --row, --band\n"
               "                             as for dunel profile\n"
               "  --columns=A-B              first and last column (default: the whole width)\n"
               "  --channel=red|green|blue|luma|max   (default max)\n"
               "  --frames=N                 frames averaged (default 10)\n"
               "  --save                     keep an accepted calibration for the device at its\n"
               "                             frame size, where the profile window and\n"
               "                             dunel profile --metrics read it\n"
               "  --format=text|json         (default text)\n"
               "  -h, --help                 show this help and exit\n"
               "\n"
               "JSON: coefficients (wavelength = c0 + c1*column + ..., column 0 the frame's\n"
               "first), degree, rms_nm, matched (column, nm, residual_nm, element), saved,\n"
               "and refused (the reason, or null).\n"
               "Exit status: 0 accepted, 1 refused or the camera failed, 2 a bad option.\n")
        .arg(wavelength::proposalLampNames().join(QLatin1Char('|')));
}

} // namespace dunel::profile
