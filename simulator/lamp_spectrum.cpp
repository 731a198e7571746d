/*
 * Parses a lamp expression into continua and emission lines. The text is trimmed and lowercased
 * once, split at '+', then each part is split at '*' into a lamp and a factor, and the lamp name
 * picks a measured illuminant, a computed blackbody, table lines or a single laser line. Scaling
 * to a common height happens per lamp, before its factor applies, so the factors set the balance
 * within a sum. Bad input ends in a SettingsError.
 */
#include "simulator/lamp_spectrum.h"

#include "spectral_lines/line_table.h"
#include "spectrum/colord_data.h"
#include "spectrum/planck.h"
#include "spectrum/read_error.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace dunel::simulator {
namespace {

// The range a continuum is scaled over: where a camera sees.
constexpr double visibleFrom = 380, visibleTo = 780;
// Blackbodies and the scaling reach as far as a silicon sensor does.
constexpr double curveFrom = 300, curveTo = 1100;

// Looks at whole nanometres only, and returns 0 for a curve with nothing positive there.
double visibleMaximum(const SampledCurve &curve)
{
    double most = 0;
    for (double nm = visibleFrom; nm <= visibleTo; nm += 1)
        most = std::max(most, curve.at(nm));
    return most;
}

// Only the visible part ends up at 1 or below: a blackbody at 1000 K still rises beyond 780 nm, so
// its infrared values exceed 1. A curve that is dark in the visible stays as it was, which avoids
// dividing by zero.
SampledCurve scaledToVisibleMaximum(SampledCurve curve)
{
    if (const double most = visibleMaximum(curve); most > 0)
        for (double &v : curve.value)
            v /= most;
    return curve;
}

double numberAfter(const QString &name, const QString &prefix, double low, double high, const QString &unit)
{
    bool ok = false;
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+([.][0-9]+)?$"));
    const QString text = name.mid(prefix.size());
    const double value = decimal.match(text).hasMatch() ? text.toDouble(&ok) : 0;
    if (!ok || value < low || value > high)
        throw SettingsError(QStringLiteral("lamp '%1': %2 takes %3 to %4 %5")
                                .arg(name, prefix.chopped(1))
                                .arg(low)
                                .arg(high)
                                .arg(unit));
    return value;
}

LampSpectrum illuminant(const QString &shortName)
{
    spectrum::Spectrum read;
    try {
        read = spectrum::colordIlluminant(shortName.toStdString());
    } catch (const std::exception &error) {
        // The caller passes the name in upper case; the message shows it in lower case again.
        throw SettingsError(QStringLiteral("lamp '%1': %2 (install colord-data)")
                                .arg(shortName.toLower(), QString::fromUtf8(error.what())));
    }
    LampSpectrum lamp;
    lamp.continua.push_back(scaledToVisibleMaximum({read.wavelengths(), read.values()}));
    return lamp;
}

LampSpectrum blackbodyLamp(double kelvin)
{
    SampledCurve curve;
    for (double nm = curveFrom; nm <= curveTo; nm += 1) {
        curve.nm.push_back(nm);
        // The unit of the radiance does not matter, as the scaling below divides it out.
        curve.value.push_back(spectrum::planckRadiance(nm, kelvin));
    }
    LampSpectrum lamp;
    lamp.continua.push_back(scaledToVisibleMaximum(std::move(curve)));
    return lamp;
}

// The lines of one lamp of the table, scaled by scale / (its strongest).
void addTableLines(LampSpectrum &lamp, const QString &tableLamp, double scale)
{
    // The strongest line has to be known before any is scaled, hence two passes. Intensities 1000
    // and 400 at scale 0.1 become powers 0.1 and 0.04. A lamp without rows adds nothing.
    double strongest = 0;
    for (const auto &row : spectral_lines::builtInLines())
        if (row.lamp == tableLamp)
            strongest = std::max(strongest, row.intensity);
    for (const auto &row : spectral_lines::builtInLines())
        if (row.lamp == tableLamp)
            lamp.lines.push_back({row.nm, scale * row.intensity / strongest});
}

// Expects a trimmed, lowercase name. An empty one, as from "a+", matches no case and ends in the
// error at the bottom.
LampSpectrum oneLamp(const QString &name)
{
    // Takes f1 to f12; f0, f01 and f13 fall through to the unknown-lamp error.
    static const QRegularExpression fluorescent(QStringLiteral("^f([1-9]|1[0-2])$"));
    if (name == QLatin1String("a") || name == QLatin1String("d50") || name == QLatin1String("d65")
        || fluorescent.match(name).hasMatch())
        return illuminant(name.toUpper());
    if (name.startsWith(QLatin1String("blackbody:")))
        return blackbodyLamp(numberAfter(name, QStringLiteral("blackbody:"), 1000, 25000, QStringLiteral("K")));
    if (name.startsWith(QLatin1String("laser:"))) {
        LampSpectrum lamp;
        lamp.lines.push_back({numberAfter(name, QStringLiteral("laser:"), 300, 1100, QStringLiteral("nm")), 1.0});
        return lamp;
    }
    LampSpectrum lamp;
    // No light: what a dark profile is taken of.
    if (name == QLatin1String("off"))
        return lamp;
    if (name == QLatin1String("hg") || name == QLatin1String("ne") || name == QLatin1String("ar")
        || name == QLatin1String("cfl")) {
        addTableLines(lamp, name, 1.0);
        return lamp;
    }
    if (name == QLatin1String("hgar")) {
        addTableLines(lamp, QStringLiteral("hg"), 1.0);
        // Argon is scaled by its own strongest line, which therefore ends up at a tenth of
        // mercury's strongest.
        addTableLines(lamp, QStringLiteral("ar"), 0.1);
        return lamp;
    }
    throw SettingsError(QStringLiteral("unknown lamp '%1': use a, d50, d65, f1 to f12, blackbody:K, "
                                       "hg, ne, ar, hgar, cfl, laser:NM, off or a sum such as a+hg")
                            .arg(name));
}

// "LAMP*FACTOR": the lamp at FACTOR times its scale, for sums whose parts
// differ in brightness (a weak line beside a strong one).
LampSpectrum scaledLamp(const QString &part)
{
    // Splits at the first star: "hg*0.5" gives lamp "hg" and factor 0.5, while "hg*2*3" fails
    // because "2*3" is not a number.
    const qsizetype star = part.indexOf(QLatin1Char('*'));
    if (star < 0)
        return oneLamp(part);
    const QString factorText = part.mid(star + 1).trimmed();
    bool ok = false;
    static const QRegularExpression decimal(QStringLiteral("^[0-9]*[.]?[0-9]+([e][-+]?[0-9]+)?$"));
    const double factor = decimal.match(factorText).hasMatch() ? factorText.toDouble(&ok) : 0;
    if (!ok || !(factor >= 1e-6 && factor <= 1e6))
        throw SettingsError(QStringLiteral("lamp '%1': a factor after * takes 1e-6 to 1e6").arg(part));
    LampSpectrum lamp = oneLamp(part.left(star).trimmed());
    // Continua and lines take the same factor, so a lamp that had both would keep their ratio.
    for (auto &curve : lamp.continua)
        for (double &v : curve.value)
            v *= factor;
    for (auto &line : lamp.lines)
        line.power *= factor;
    return lamp;
}

} // namespace

// Needs nm ascending and value of the same length. With 0.2 at 400 nm and 0.6 at 410 nm, 405 nm
// gives t = 0.5 and so 0.4.
double SampledCurve::at(double wavelength) const
{
    if (nm.empty() || wavelength < nm.front() || wavelength > nm.back())
        return 0;
    const auto upper = std::upper_bound(nm.begin(), nm.end(), wavelength);
    // Only the last sample's own wavelength gets here; there is no next sample to interpolate
    // towards.
    if (upper == nm.end())
        return value.back();
    // At least 1, since wavelengths below the first sample have already returned, so i - 1 is a
    // valid index.
    const auto i = static_cast<std::size_t>(upper - nm.begin());
    const double t = (wavelength - nm[i - 1]) / (nm[i] - nm[i - 1]);
    return value[i - 1] + t * (value[i] - value[i - 1]);
}

double LampSpectrum::continuum(double nm) const
{
    double sum = 0;
    for (const auto &curve : continua)
        sum += curve.at(nm);
    return sum;
}

LampSpectrum lampFromName(const QString &name)
{
    const QString wanted = name.trimmed().toLower();
    if (wanted.isEmpty())
        throw SettingsError(QStringLiteral("spectrum: needs a lamp, such as spectrum:hg"));
    LampSpectrum sum;
    for (const QString &part : wanted.split(QLatin1Char('+'))) {
        LampSpectrum lamp = scaledLamp(part.trimmed());
        // Parts are appended, not merged or rescaled: "a+a" holds the curve twice, and continuum()
        // adds them up to double height.
        sum.continua.insert(sum.continua.end(), lamp.continua.begin(), lamp.continua.end());
        sum.lines.insert(sum.lines.end(), lamp.lines.begin(), lamp.lines.end());
    }
    return sum;
}

} // namespace dunel::simulator
