/*
 * Turns the text after "spectrum:" into checked simulator settings and writes the help text for
 * the same keys. The first comma field names the lamp; each later KEY=VALUE field is looked up in
 * one table that holds a key's help words, range and setter, so parser and help share their
 * limits. gamma stands outside that table because its value may be a word. The dispersion is
 * judged last, since it depends on step and quad together and they may come in either order. Bad
 * input ends in a SettingsError, but dispersionFault() hands its text back so that callers can
 * also just ask.
 */
#include "simulator/simulator_settings.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <functional>
#include <vector>

namespace dunel::simulator {
namespace {

// One numeric key. low and high are themselves allowed values, and set stores its number
// unchecked, so it must run after the range check.
struct Key {
    const char *name;
    const char *shape;
    const char *meaning;
    double low, high;
    std::function<void(SimulatorSettings &, double)> set;
};

const std::vector<Key> &numericKeys()
{
    // A key added here also needs a row in defaultText(), or the help shows an empty default, and
    // a mention in the parser's unknown-key message, which is written by hand.
    static const std::vector<Key> keys{
        {"start", "NM", "nm at column 0", 200, 1200,
         [](SimulatorSettings &s, double v) { s.optics.start = v; }},
        {"step", "NM", "nm per column, not 0; below 0 runs backwards", -10, 10,
         [](SimulatorSettings &s, double v) { s.optics.step = v; }},
        {"quad", "NM", "nm per column squared", -0.01, 0.01,
         [](SimulatorSettings &s, double v) { s.optics.quad = v; }},
        {"row", "ROW", "slit image's centre row at column 0", 0, 1079,
         [](SimulatorSettings &s, double v) { s.optics.row = v; }},
        {"height", "ROWS", "slit image's height in rows", 1, 1080,
         [](SimulatorSettings &s, double v) { s.optics.height = v; }},
        {"tilt", "SLOPE", "rows down per column", -1, 1,
         [](SimulatorSettings &s, double v) { s.optics.tilt = v; }},
        {"fwhm", "COLUMNS", "blur, Gaussian FWHM in columns", 0, 50,
         [](SimulatorSettings &s, double v) { s.optics.fwhm = v; }},
        {"stray", "FRACTION", "stray light, of each channel's mean", 0, 1,
         [](SimulatorSettings &s, double v) { s.optics.stray = v; }},
        {"noise", "FACTOR", "shot and read noise scale, 0: none", 0, 10,
         [](SimulatorSettings &s, double v) { s.camera.noise = v; }},
        {"seed", "N", "noise seed, a whole number", 0, 4294967295.0,
         [](SimulatorSettings &s, double v) { s.camera.seed = static_cast<std::uint32_t>(v); }},
    };
    return keys;
}

// Reads the default from a freshly constructed SimulatorSettings, so the help follows the member
// initialisers in the header. A name without a row gives an empty string.
QString defaultText(const char *name)
{
    const SimulatorSettings d;
    const QString key = QString::fromLatin1(name);
    const std::vector<std::pair<QString, double>> values{
        {QStringLiteral("start"), d.optics.start}, {QStringLiteral("step"), d.optics.step},
        {QStringLiteral("quad"), d.optics.quad},   {QStringLiteral("row"), d.optics.row},
        {QStringLiteral("height"), d.optics.height}, {QStringLiteral("tilt"), d.optics.tilt},
        {QStringLiteral("fwhm"), d.optics.fwhm},   {QStringLiteral("stray"), d.optics.stray},
        {QStringLiteral("noise"), d.camera.noise}, {QStringLiteral("seed"), double(d.camera.seed)},
    };
    for (const auto &[k, v] : values)
        if (k == key)
            return QString::number(v);
    return {};
}

// Expects text already in lower case: the pattern knows just a small e, and the parser has turned
// 1E-5 into 1e-5. The key serves the message alone.
double decimal(const QString &key, const QString &text)
{
    // Plain decimals, with an exponent for the small quadratic terms; never
    // inf or nan.
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)(e[+-]?[0-9]+)?$"));
    bool ok = number.match(text).hasMatch();
    const double value = ok ? text.toDouble(&ok) : 0;
    if (!ok)
        throw SettingsError(QStringLiteral("spectrum: %1='%2' is not a number").arg(key, text));
    return value;
}

// The exponents returned with linear and srgb have no effect on the curve, which reads exponent
// for Power alone. A number takes no sign and no e here: 2.2 and 2. pass, .5 does not; 0.2 and 5
// are both allowed.
ToneCurve toneCurve(const QString &text)
{
    if (text == QLatin1String("linear"))
        return {ToneCurve::Kind::Linear, 1};
    if (text == QLatin1String("srgb"))
        return {ToneCurve::Kind::Srgb, 2.4};
    static const QRegularExpression number(QStringLiteral("^[0-9]+([.][0-9]*)?$"));
    bool ok = number.match(text).hasMatch();
    const double exponent = ok ? text.toDouble(&ok) : 0;
    if (!ok || exponent < 0.2 || exponent > 5)
        throw SettingsError(
            QStringLiteral("spectrum: gamma='%1' is not linear, srgb or a number from 0.2 to 5").arg(text));
    return {ToneCurve::Kind::Power, exponent};
}

void checkDispersion(const Optics &optics)
{
    // Tested before dispersionFault(), which would also refuse a zero step, its product being 0,
    // but would blame quad for it.
    if (optics.step == 0)
        throw SettingsError(QStringLiteral("spectrum: step=0 disperses nothing; use a step of either sign"));
    if (const auto fault = dispersionFault(optics, widestFrame))
        throw SettingsError(*fault);
}

} // namespace

// The slope at column x is step + 2 * quad * x. With step 0.625 and quad -0.0001 it is 0.2412 at
// column 1919, so 1920 columns pass, but -0.1428 at column 3839, so 3840 do not. Multiplying by
// step compares the signs for either direction, and a slope of exactly 0 at the last column counts
// as a fault.
std::optional<QString> dispersionFault(const Optics &optics, int columns)
{
    // The slope is linear in the column: its sign at the last column tells.
    const double slopeAtEnd = optics.step + 2 * optics.quad * (columns - 1);
    if (slopeAtEnd * optics.step > 0)
        return std::nullopt;
    return QStringLiteral("spectrum: quad=%1 turns the dispersion back within %2 columns").arg(optics.quad).arg(columns);
}

SimulatorSettings parseSimulatorSettings(const QString &text)
{
    // split() gives at least one field even for empty text, so front() has something to return.
    const QStringList fields = text.split(QLatin1Char(','));
    SimulatorSettings settings;
    settings.lampName = fields.front().trimmed().toLower();
    settings.lamp = lampFromName(settings.lampName);
    QStringList seen;
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QString field = fields[i].trimmed();
        const qsizetype at = field.indexOf(QLatin1Char('='));
        // at is -1 without an equals sign and 0 with an empty key; the second test catches an
        // empty value. The first equals sign divides the field, and blanks next to it stay in the
        // key or value, so "step =1" ends as an unknown key.
        if (at <= 0 || at == field.size() - 1)
            throw SettingsError(QStringLiteral("spectrum: '%1' is not KEY=VALUE").arg(field));
        const QString key = field.left(at).toLower();
        const QString value = field.mid(at + 1).toLower();
        // Compared in lower case, so "Step=1,step=2" is a repeat. Standing before the gamma
        // branch, the test covers that key too.
        if (seen.contains(key))
            throw SettingsError(QStringLiteral("spectrum: %1 is given twice").arg(key));
        seen << key;
        if (key == QLatin1String("gamma")) {
            settings.camera.tone = toneCurve(value);
            continue;
        }
        // Points into the static table, so it stays valid after the loop.
        const Key *found = nullptr;
        for (const auto &k : numericKeys())
            if (key == QLatin1String(k.name))
                found = &k;
        if (!found)
            throw SettingsError(QStringLiteral("spectrum: unknown key '%1' (keys: start, step, quad, row, height, "
                                               "tilt, fwhm, stray, gamma, noise, seed)")
                                    .arg(key));
        const double v = decimal(key, value);
        // The limits are printed with ten digits because the default six would show the seed's
        // limit as 4.29497e+09.
        if (v < found->low || v > found->high)
            throw SettingsError(QStringLiteral("spectrum: %1=%2 is outside %3 to %4")
                                    .arg(key, value)
                                    .arg(found->low, 0, 'g', 10)
                                    .arg(found->high, 0, 'g', 10));
        // The setter's cast would quietly cut 1.5 to 1. Whole numbers in another form, such as
        // 1e3, pass, and the range check above has kept v within 32 bits.
        if (key == QLatin1String("seed") && v != std::floor(v))
            throw SettingsError(QStringLiteral("spectrum: seed=%1 is not a whole number").arg(value));
        found->set(settings, v);
    }
    // "quad=-0.001,step=5" passes with a slope of 1.162 at column 1919, while the same quad with
    // the default step would be refused. Checking inside the loop would reject it too early.
    checkDispersion(settings.optics);
    return settings;
}

QString simulatorHelp()
{
    QString help = QStringLiteral(
        "The simulated spectrometer, --source=spectrum:LAMP[,KEY=VALUE...], delivers the\n"
        "frames a webcam behind a diffraction grating would (device name \"Simulated\n"
        "spectrometer\" for every lamp; BGRx, YUY2 and MJPEG at 640x480, 1280x720 and\n"
        "1920x1080, 15, 30 or 60 frames per second, and at 3840x2160 and 30 where the\n"
        "dispersion keeps its direction over 3840 columns; controls exposure_time_absolute\n"
        "1-10000 in 100 us (default 100), gain 100-1600 % (default 100), auto_exposure\n"
        "manual_mode (default) or aperture_priority_mode). LAMP is one of\n"
        "    a, d50, d65, f1 ... f12   CIE illuminants (colord-data)\n"
        "    blackbody:K               a blackbody at K kelvin (1000 to 25000)\n"
        "    hg, ne, ar, hgar, cfl     line lamps (NIST strong lines; cfl: Hg with Tb\n"
        "                              and Eu phosphor lines)\n"
        "    laser:NM                  one line at NM nm (300 to 1100)\n"
        "    off                       no light, for a dark profile\n"
        "    LAMP*F                    the lamp at F times its scale (1e-6 to 1e6)\n"
        "    LAMP+LAMP                 their sum, e.g. a+hg or laser:500+laser:600*0.001\n"
        "and the keys are\n");
    for (const auto &k : numericKeys()) {
        const QString left = QStringLiteral("%1=%2").arg(QString::fromLatin1(k.name), QString::fromLatin1(k.shape));
        // The width of -15 pads on the right to line up the meanings. The arg() calls run one
        // after another, so a meaning must not contain a mark such as %3, which a later call would
        // fill in.
        help += QStringLiteral("    %1 %2 (%3 to %4, default %5)\n")
                    .arg(left, -15)
                    .arg(QString::fromLatin1(k.meaning))
                    .arg(k.low, 0, 'g', 10)
                    .arg(k.high, 0, 'g', 10)
                    .arg(defaultText(k.name));
    }
    // gamma has no table row, so its range and default are repeated here and must follow
    // toneCurve() and ToneCurve's initialisers.
    help += QStringLiteral("    %1 %2\n").arg(QStringLiteral("gamma=CURVE"), -15)
                .arg(QStringLiteral("tone curve: linear, srgb or 0.2 to 5 (default srgb)"));
    return help;
}

} // namespace dunel::simulator
