#include "spectrum_commands/measure_options.h"

#include "controls/control_settings.h"

#include <QRegularExpression>

#include <set>

namespace dunel::spectrum_commands {
namespace {

// `dunel profile`'s options that mean the same here.
const std::set<QString> &cameraOptions()
{
    static const std::set<QString> names{
        QStringLiteral("--source"), QStringLiteral("--size"), QStringLiteral("--pixel-format"),
        QStringLiteral("--rate"),   QStringLiteral("--control"), QStringLiteral("--row"),
        QStringLiteral("--band"),   QStringLiteral("--columns"), QStringLiteral("--channel"),
    };
    return names;
}

constexpr int mostFrames = 10'000;

struct Refused {
    QString why;
};

int frameCount(const QString &text)
{
    const auto value = capture::readWholeNumber(text);
    if (!value || *value < 1 || *value > mostFrames)
        throw Refused{QStringLiteral("--frames: '%1' is not a whole number from 1 to %2").arg(text).arg(mostFrames)};
    return static_cast<int>(*value);
}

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

} // namespace

QString commandName(MeasureKind kind)
{
    return kind == MeasureKind::Dark ? QStringLiteral("dark") : QStringLiteral("spectrum");
}

MeasureCommand parseMeasureArguments(MeasureKind kind, const QByteArrayList &arguments)
{
    MeasureCommand command;
    MeasureOptions &o = command.options;
    QByteArrayList camera;
    std::set<QString> seen;
    try {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QByteArray &argument = arguments[i];
            if (argument == "--help" || argument == "-h")
                return {MeasureCommand::Action::Help, {}, {}};
            const qsizetype equals = argument.indexOf('=');
            const QString name = QString::fromLocal8Bit(equals < 0 ? argument : argument.left(equals));
            const bool spectrumOnly = name == QLatin1String("--format") || name == QLatin1String("--resample")
                                      || name == QLatin1String("--output");
            const bool own = name == QLatin1String("--frames") || (kind == MeasureKind::Spectrum && spectrumOnly);
            if (!own && !cameraOptions().contains(name))
                throw Refused{QStringLiteral("unknown option '%1' (see dunel %2 --help)")
                                  .arg(QString::fromLocal8Bit(argument), commandName(kind))};
            if (!own) {
                // The camera's options are read by `dunel profile`'s rules,
                // value and all.
                camera << argument;
                if (equals < 0 && i + 1 < arguments.size())
                    camera << arguments[++i];
                if (name == QLatin1String("--columns"))
                    o.wholeWidth = false;
                continue;
            }
            QByteArray value;
            if (equals >= 0)
                value = argument.mid(equals + 1);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            else
                throw Refused{QStringLiteral("%1 needs a value").arg(name)};
            if (!seen.insert(name).second)
                throw Refused{QStringLiteral("%1 is given more than once").arg(name)};
            const QString text = QString::fromLocal8Bit(value);
            if (name == QLatin1String("--frames"))
                o.frames = frameCount(text);
            else if (name == QLatin1String("--format"))
                o.format = formatFromName(text);
            else if (name == QLatin1String("--resample"))
                o.resampleNm = resampleStep(text);
            else if (value.isEmpty())
                throw Refused{QStringLiteral("--output needs a file name (or - for standard output)")};
            else
                o.output = value == "-" ? QByteArray() : value;
        }
        if (o.resampleNm && o.format != SpectrumFormat::Csv)
            throw Refused{QStringLiteral("--resample is for --format=csv: JCAMP-DX and FITS are always on a uniform grid")};
        if (o.format == SpectrumFormat::Fits && o.output.isEmpty())
            throw Refused{QStringLiteral("--format=fits needs --output=FILE: FITS is not written to a pipe")};
    } catch (const Refused &refused) {
        return {MeasureCommand::Action::Fail, {}, refused.why};
    }
    const profile::ProfileCommand read = profile::parseProfileArguments(camera);
    if (read.action == profile::ProfileCommand::Action::Fail)
        return {MeasureCommand::Action::Fail, {}, read.error};
    o.camera = read.options;
    return command;
}

QString measureUsage(MeasureKind kind)
{
    const QString camera = QStringLiteral(
        "Camera and region (as for dunel profile):\n"
        "  --source=test|/dev/videoN|spectrum:LAMP[,KEY=VALUE...]|FILE\n"
        "  --size=WxH  --pixel-format=FOURCC  --rate=FPS  --control=NAME=VALUE\n"
        "  --row=N  --band=H  --columns=A-B (default: the whole width)\n"
        "  --channel=red|green|blue|luma|max\n"
        "  --frames=N                 average N frames (default 10)\n");
    if (kind == MeasureKind::Dark)
        return QStringLiteral("Usage: dunel dark [OPTION]...\n"
                              "Stores a dark profile of the region (the lamp off, the camera as it\n"
                              "will measure) in the instrument store, for the device at its frame size.\n"
                              "\n")
               + camera
               + QStringLiteral("  -h, --help                 show this help and exit\n"
                                "\n"
                                "Exit status: 0 when stored, 1 when the camera or the store fails,\n"
                                "2 for a bad option or control.\n");
    return QStringLiteral("Usage: dunel spectrum [OPTION]...\n"
                          "Measures one spectrum: the region averaged over N frames, the stored dark\n"
                          "subtracted, on the stored wavelength calibration of the device at its\n"
                          "frame size (none: exit 1).\n"
                          "\n")
           + camera
           + QStringLiteral(
               "Output:\n"
               "  --format=csv|json|jcamp|fits   (default csv): CSV is '#' metadata lines,\n"
               "                             then wavelength_nm,value; JSON one object with\n"
               "                             wavelength_nm and value arrays and the metadata;\n"
               "                             JCAMP-DX and FITS on a uniform grid\n"
               "  --resample=STEP            CSV on a uniform grid of STEP nm\n"
               "  --output=FILE              write to FILE instead of standard output (- is\n"
               "                             standard output; FITS needs a file)\n"
               "  -h, --help                 show this help and exit\n"
               "\n"
               "The units are said in the metadata: counts (the camera's codes).\n"
               "Exit status: 0 when written, 1 when the camera, the store or the output\n"
               "fails or there is no calibration, 2 for a bad option or control.\n");
}

} // namespace dunel::spectrum_commands
