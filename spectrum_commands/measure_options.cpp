/*
 * Turns a command's arguments into MeasureOptions and supplies its help text. Each argument is
 * sorted by name: the command's own options are read here, while those for the camera and region
 * are collected and given to the profile parser in one go at the end. Value readers throw Refused,
 * which the parser turns into a single failed command, so the first bad value ends the reading.
 * Rules that join several options are checked after the loop, and so do not depend on the order
 * they were typed in.
 */
#include "spectrum_commands/measure_options.h"

#include "controls/control_settings.h"
#include "headless/option_value.h"
#include "radiometry/lamp_spectrum.h"
#include "radiometry/radiometry_error.h"
#include "spectrum/raman_shift.h"

#include <QRegularExpression>

#include <set>

namespace dunel::spectrum_commands {
namespace {

// `dunel profile`'s options that mean the same here.
const std::set<QString> &cameraOptions()
{
    // These names must stay apart from those takes() accepts: a name in both would be read here
    // and never reach the profile parser.
    static const std::set<QString> names{
        QStringLiteral("--source"), QStringLiteral("--size"), QStringLiteral("--pixel-format"),
        QStringLiteral("--rate"),   QStringLiteral("--control"), QStringLiteral("--row"),
        QStringLiteral("--band"),   QStringLiteral("--columns"), QStringLiteral("--channel"),
    };
    return names;
}

constexpr int mostFrames = 10'000;

// Thrown by the value readers and caught in parseMeasureArguments, so it does not leave this code.
// The text names the option, as it becomes the command's error unchanged.
struct Refused {
    QString why;
};

// The range is checked before the cast, so the result fits an int. 1 and 10000 are accepted, 0 and
// 10001 refused.
int frameCount(const QString &text)
{
    const auto value = capture::readWholeNumber(text);
    if (!value || *value < 1 || *value > mostFrames)
        throw Refused{QStringLiteral("--frames: '%1' is not a whole number from 1 to %2").arg(text).arg(mostFrames)};
    return static_cast<int>(*value);
}

// Names must match exactly, capitals included: "csv" is accepted and "CSV" is refused.
SpectrumFormat formatFromName(const QString &text)
{
    if (text == QLatin1String("csv"))
        return SpectrumFormat::Csv;
    if (text == QLatin1String("json"))
        return SpectrumFormat::Json;
    if (text == QLatin1String("jcamp"))
        return SpectrumFormat::Jcamp;
    if (text == QLatin1String("fits"))
        return SpectrumFormat::Fits;
    throw Refused{QStringLiteral("--format: '%1' is not csv, json, jcamp or fits").arg(text)};
}

// Returns a step in nm, or in cm⁻¹ when a laser is also given; the same limits of 0.001 and 100
// hold for both.
double resampleStep(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+]?([0-9]+([.][0-9]*)?|[.][0-9]+)$"));
    bool ok = decimal.match(text).hasMatch();
    const double value = ok ? text.toDouble(&ok) : 0;
    // A thousandth of a nm is far below any camera's column; 100 nm leaves
    // a visible spectrum a handful of points.
    if (!ok || value < 0.001 || value > 100)
        throw Refused{QStringLiteral("--resample: '%1' is not a step from 0.001 to 100 nm").arg(text)};
    return value;
}

// Gives either the request for the strongest line, which findLaser settles after the measurement,
// or a wavelength that is already checked.
LaserChoice laserChoice(const QString &text)
{
    // With strongest set, nm stays 0 as a mere filler; code that uses the choice must look at
    // strongest first.
    if (text == QLatin1String("strongest"))
        return {true, 0};
    static const QRegularExpression decimal(QStringLiteral("^[+]?([0-9]+([.][0-9]*)?|[.][0-9]+)$"));
    bool ok = decimal.match(text).hasMatch();
    const double nm = ok ? text.toDouble(&ok) : 0;
    // The limits belong to the spectrum code, and the message prints its two constants, so
    // changing them there needs no change here.
    if (!ok || !spectrum::isLaserWavelength(nm))
        throw Refused{QStringLiteral("--laser: '%1' is neither a wavelength from %2 to %3 nm nor 'strongest'")
                          .arg(text)
                          .arg(spectrum::shortestLaserNm)
                          .arg(spectrum::longestLaserNm)};
    return {false, nm};
}

// The usage text for tonecurve spells out 6 and 200 by hand, so it must be changed along with
// these. The default of 32 in MeasureOptions has to lie between them.
constexpr int fewestSteps = 6, mostSteps = 200;

int stepCount(const QString &text)
{
    const auto value = capture::readWholeNumber(text);
    if (!value || *value < fewestSteps || *value > mostSteps)
        throw Refused{QStringLiteral("--steps: '%1' is not a whole number from %2 to %3").arg(text).arg(fewestSteps).arg(mostSteps)};
    return static_cast<int>(*value);
}

// The options each command takes besides the camera's.
bool takes(MeasureKind kind, const QString &name)
{
    // Accepted for each kind, though the count means frames per step in a sweep and frames per
    // exposure in a bracket.
    if (name == QLatin1String("--frames"))
        return true;
    // The options about output and --hdr are grouped because a spectrum alone takes them. For
    // another kind they come back false and, not being camera options either, are refused as
    // unknown: "dunel dark --format=csv" fails this way.
    const bool output = name == QLatin1String("--format") || name == QLatin1String("--resample")
                        || name == QLatin1String("--output") || name == QLatin1String("--hdr");
    // A new option needs its name here and a branch in parseMeasureArguments. Without that branch
    // its value would fall through to the last one and be taken as the output file.
    switch (kind) {
    case MeasureKind::Dark:
        return false;
    case MeasureKind::Spectrum:
        return output || name == QLatin1String("--tone-curve") || name == QLatin1String("--laser");
    case MeasureKind::Response:
        return name == QLatin1String("--lamp") || name == QLatin1String("--tone-curve");
    case MeasureKind::ToneCurve:
        return name == QLatin1String("--steps");
    }
    return false;
}

// A radiometry reading's refusal as this option's.
template <typename Read>
auto radiometric(const char *option, Read read)
{
    // The return type is deduced from read, so one wrapper serves tone curves, brackets and lamp
    // spectra. An exception of another type is not translated and passes through.
    try {
        return read();
    } catch (const radiometry::RadiometryError &e) {
        throw Refused{QStringLiteral("%1: %2").arg(QLatin1String(option), QString::fromUtf8(e.what()))};
    }
}

} // namespace

// These names also go into the error hint "see dunel ... --help", so they must match what the user
// types.
QString commandName(MeasureKind kind)
{
    switch (kind) {
    case MeasureKind::Dark:
        return QStringLiteral("dark");
    case MeasureKind::Spectrum:
        return QStringLiteral("spectrum");
    case MeasureKind::Response:
        return QStringLiteral("response");
    case MeasureKind::ToneCurve:
        return QStringLiteral("tonecurve");
    }
    return {};
}

// Stops at the first refusal and then returns empty options with the reason, so a caller gets no
// half-read settings. The camera's arguments are judged last: a bad --frames is reported before a
// bad --size, even if --size was typed first.
MeasureCommand parseMeasureArguments(MeasureKind kind, const QByteArrayList &arguments)
{
    MeasureCommand command;
    MeasureOptions &o = command.options;
    // Holds the camera's arguments in their original order and form, ready for the profile parser.
    QByteArrayList camera;
    // Own options seen so far. Camera options are not entered here, so whether one may be repeated
    // is left to the profile parser.
    std::set<QString> seen;
    bool channelGiven = false;
    try {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QByteArray &argument = arguments[i];
            // Help ends the reading at once, so faults in later arguments are not reported, but an
            // earlier refusal has already won. A "--help" that stands as the value of a camera
            // option is skipped by that branch and does not count.
            if (argument == "--help" || argument == "-h")
                return {MeasureCommand::Action::Help, {}, {}};
            // Only the first equals sign divides name from value. "--control=gain=5" gives the
            // name "--control", and the argument goes on whole with "gain=5" intact.
            const qsizetype equals = argument.indexOf('=');
            const QString name = QString::fromLocal8Bit(equals < 0 ? argument : argument.left(equals));
            const bool own = takes(kind, name);
            if (!own && !cameraOptions().contains(name))
                throw Refused{QStringLiteral("unknown option '%1' (see dunel %2 --help)")
                                  .arg(QString::fromLocal8Bit(argument), commandName(kind))};
            if (!own) {
                // The camera's options are read by `dunel profile`'s rules,
                // value and all.
                camera << argument;
                // In the form "--size 640x480" the value is the next argument. It is taken along
                // unread and stepped over, or the loop would refuse "640x480" as an unknown
                // option. When nothing follows, the bare name is passed on for the profile parser
                // to judge.
                if (equals < 0 && i + 1 < arguments.size())
                    camera << arguments[++i];
                // Records that the user chose the columns, so openCamera keeps them instead of
                // widening the region to the whole frame.
                if (name == QLatin1String("--columns"))
                    o.wholeWidth = false;
                if (name == QLatin1String("--channel"))
                    channelGiven = true;
                continue;
            }
            const std::optional<QByteArray> given = profile::optionValue(arguments, i);
            if (!given)
                throw Refused{QStringLiteral("%1 needs a value").arg(name)};
            const QByteArray &value = *given;
            // insert reports false when the name is already present, so "--frames=5 --frames=9" is
            // refused rather than the last one winning.
            if (!seen.insert(name).second)
                throw Refused{QStringLiteral("%1 is given more than once").arg(name)};
            const QString text = QString::fromLocal8Bit(value);
            if (name == QLatin1String("--frames"))
                o.frames = frameCount(text);
            else if (name == QLatin1String("--format"))
                o.format = formatFromName(text);
            else if (name == QLatin1String("--laser"))
                o.laser = laserChoice(text);
            else if (name == QLatin1String("--resample"))
                o.resampleNm = resampleStep(text);
            else if (name == QLatin1String("--steps"))
                o.steps = stepCount(text);
            else if (name == QLatin1String("--tone-curve"))
                o.toneCurve = radiometric("--tone-curve", [&] { return radiometry::parseToneCurve(text.toStdString()); });
            else if (name == QLatin1String("--hdr"))
                o.hdr = radiometric("--hdr", [&] { return radiometry::parseBracket(text.toStdString()); });
            else if (name == QLatin1String("--lamp"))
                // A file's name goes to the system as the bytes given.
                o.lamp = radiometric("--lamp", [&] {
                    // The decoded text is kept for naming the lamp, while the raw bytes are used
                    // for the reading below. The lamp is read during parsing, so an unusable one
                    // is refused before the camera is opened.
                    o.lampName = text;
                    return radiometry::lampSpectrum(value.toStdString());
                });
            else if (value.isEmpty())
                throw Refused{QStringLiteral("--output needs a file name (or - for standard output)")};
            else
                o.output = value == "-" ? QByteArray() : value;
        }
        // Csv is also the default format, so --resample without --format passes.
        if (o.resampleNm && o.format != SpectrumFormat::Csv)
            throw Refused{QStringLiteral("--resample is for --format=csv: JCAMP-DX and FITS are always on a uniform grid")};
        // An empty output stands for standard output, whether --output was left out or given as
        // "-", so both are refused for FITS here.
        if (o.format == SpectrumFormat::Fits && o.output.isEmpty())
            throw Refused{QStringLiteral("--format=fits needs --output=FILE: FITS is not written to a pipe")};
        // takes() accepts --lamp for a response alone, so the other kinds must not be asked for
        // it.
        if (kind == MeasureKind::Response && !o.lamp)
            throw Refused{QStringLiteral("--lamp=blackbody:K|a|FILE is needed: the lamp whose spectrum is known")};
    } catch (const Refused &refused) {
        return {MeasureCommand::Action::Fail, {}, refused.why};
    }
    // Reached only once the command's own options have passed. The profile parser's message is
    // returned as it stands, so a bad --row reads the same here as in dunel profile.
    const profile::ProfileCommand read = profile::parseProfileArguments(camera);
    if (read.action == profile::ProfileCommand::Action::Fail)
        return {MeasureCommand::Action::Fail, {}, read.error};
    o.camera = read.options;
    // This must follow the assignment above, which replaces the whole camera struct and would undo
    // it. It needs channelGiven because the parsed region alone does not show whether its channel
    // was typed or is the profile parser's default.
    if (!channelGiven)
        o.camera.region.channel = profile::Channel::Luma;
    return command;
}

// The texts are assembled from shared blocks, so an option common to several commands is described
// once. Defaults and ranges are written out as literals and must be kept in step with
// MeasureOptions and the limits above.
QString measureUsage(MeasureKind kind)
{
    const QString camera = QStringLiteral(
        "Camera and region (as for dunel profile):\n"
        "  --source=test|/dev/videoN|spectrum:LAMP[,KEY=VALUE...]|FILE\n"
        "  --size=WxH  --pixel-format=FOURCC  --rate=FPS  --control=NAME=VALUE\n"
        "  --row=N  --band=H  --columns=A-B (default: the whole width)\n"
        "  --channel=red|green|blue|luma|max   (default luma: every colour counts)\n");
    const QString frames = QStringLiteral("  --frames=N                 average N frames (default 10)\n");
    const QString toneCurve = QStringLiteral(
        "  --tone-curve=linear|srgb|power:G   the camera's tone curve (default: the\n"
        "                             one dunel tonecurve stored, else srgb)\n");
    const QString help = QStringLiteral("  -h, --help                 show this help and exit\n");
    switch (kind) {
    case MeasureKind::Dark:
        return QStringLiteral("Usage: dunel dark [OPTION]...\n"
                              "Stores a dark profile of the region (the lamp off, the camera as it\n"
                              "will measure) in the instrument store, for the device at its frame size.\n"
                              "\n")
               + camera + frames + help
               + QStringLiteral("\n"
                                "Exit status: 0 when stored, 1 when the camera or the store fails,\n"
                                "2 for a bad option or control.\n");
    case MeasureKind::Response:
        return QStringLiteral("Usage: dunel response --lamp=LAMP [OPTION]...\n"
                              "Stores the instrument's relative spectral response, for the device at its\n"
                              "frame size: the region of a lamp of known spectrum, made linear through the\n"
                              "tone curve, averaged, less the stored dark, on the stored wavelength\n"
                              "calibration (none: exit 1), divided by the lamp's spectrum and smoothed.\n"
                              "\n")
               + camera + frames
               + QStringLiteral("  --lamp=blackbody:K|a|FILE  the lamp: a halogen or tungsten lamp as a\n"
                                "                             blackbody at K kelvin, CIE illuminant A, or a\n"
                                "                             spectrum file dunel colour reads\n")
               + toneCurve + help
               + QStringLiteral("\n"
                                "Exit status: 0 when stored, 1 when the camera or the store fails or there\n"
                                "is no calibration, 2 for a bad option, control or lamp.\n");
    // The shared frames block is left out because the count here applies to each exposure: with
    // the defaults, 32 steps of 10 frames make up to 320 frames read for the curve.
    case MeasureKind::ToneCurve:
        return QStringLiteral("Usage: dunel tonecurve [OPTION]...\n"
                              "Measures the camera's tone curve and stores it for the device at its frame\n"
                              "size: on a steady, lit scene the exposure is stepped from the control's\n"
                              "lowest to where the region's brightest place clips, the place's code read\n"
                              "over the band's rows at each step, and a monotone curve fitted to code\n"
                              "against exposure. dunel spectrum, dunel\n"
                              "response and dunel profile --linear then use it.\n"
                              "\n")
               + camera
               + QStringLiteral("  --steps=N                  exposures in the sweep (6 to 200, default 32)\n"
                                "  --frames=N                 frames read at each exposure (default 10)\n")
               + help
               + QStringLiteral("\n"
                                "Exit status: 0 when stored, 1 when the camera has no exposure control to\n"
                                "step, the sweep gives no curve or the store fails, 2 for a bad option.\n");
    // The spectrum text stands after the switch, so the function ends in a return whatever the
    // value of kind.
    case MeasureKind::Spectrum:
        break;
    }
    return QStringLiteral("Usage: dunel spectrum [OPTION]...\n"
                          "Measures one spectrum on the stored wavelength calibration of the device at\n"
                          "its frame size (none: exit 1): the region made linear through the tone\n"
                          "curve, averaged over N frames (or merged over a bracket of exposures), the\n"
                          "stored dark subtracted and the stored instrument response divided out.\n"
                          "\n")
           + camera + frames + toneCurve
           + QStringLiteral(
               "  --hdr=N,RATIO              N frames at each of N exposures from the camera's,\n"
               "                             each RATIO times the last, merged\n"
               "Output:\n"
               "  --format=csv|json|jcamp|fits   (default csv): CSV is '#' metadata lines,\n"
               "                             then wavelength_nm,value; JSON one object with\n"
               "                             wavelength_nm and value arrays and the metadata;\n"
               "                             JCAMP-DX and FITS on a uniform grid\n"
               "  --resample=STEP            CSV on a uniform grid of STEP nm (cm-1 with --laser)\n"
               "  --laser=NM|strongest       Raman shift (cm-1, Stokes positive) from a laser at\n"
               "                             NM nm in air, or at the region's strongest line:\n"
               "                             JCAMP-DX and FITS in cm-1, CSV and JSON with a\n"
               "                             raman_shift_cm-1 column, the laser in the metadata\n"
               "  --output=FILE              write to FILE instead of standard output (- is\n"
               "                             standard output; FITS needs a file)\n")
           + help
           + QStringLiteral(
               "\n"
               "The units are said in the metadata: relative irradiance (a.u., maximum 1)\n"
               "with a response that applies, else linear (a fraction of full scale).\n"
               "Columns without a value (the response below its threshold) are left out.\n"
               "Exit status: 0 when written, 1 when the camera, the store or the output\n"
               "fails, there is no calibration or no line to take as the laser, 2 for a bad\n"
               "option or control.\n");
}

} // namespace dunel::spectrum_commands
