#include "wavelength/other_lamps.h"

#include "wavelength/template_search.h"

#include <algorithm>
#include <cmath>

namespace dunel::wavelength {
namespace {

// The template search's best guesses drawn per rival lamp.
constexpr std::size_t rivalGuesses = 8;

// The lamps of one element each; cfl and hgar are mixes of them (and of
// phosphors), whose drawings add nothing where only their parts show.
const QStringList &elementLamps()
{
    static const QStringList lamps{QStringLiteral("hg"), QStringLiteral("ne"), QStringLiteral("ar")};
    return lamps;
}

QStringList partsOf(const QString &lamp)
{
    if (lamp == QLatin1String("hgar"))
        return {QStringLiteral("hg"), QStringLiteral("ar")};
    return {lamp};
}

// The table's wavelengths are copied, not computed: equal means the same.
bool holds(const std::vector<ReferenceLine> &lines, double nm)
{
    return std::any_of(lines.begin(), lines.end(), [nm](const auto &line) { return std::abs(line.nm - nm) < 1e-9; });
}

bool shareALine(const QString &a, const QString &b)
{
    const auto linesA = calibrationLampLines(a);
    const auto linesB = calibrationLampLines(b);
    if (!linesA || !linesB)
        return false;
    return std::any_of(linesA->begin(), linesA->end(), [&](const auto &line) { return holds(*linesB, line.nm); });
}

} // namespace

QStringList rivalLamps(const QString &lamp)
{
    QStringList rivals;
    if (partsOf(lamp).size() > 1)
        return rivals;
    for (const QString &other : elementLamps())
        if (other != lamp && !shareALine(lamp, other))
            rivals << other;
    return rivals;
}

std::optional<QString> missingPart(const QString &lamp, const std::vector<double> &matchedNm)
{
    const QStringList parts = partsOf(lamp);
    if (parts.size() < 2)
        return std::nullopt;
    for (const QString &part : parts) {
        const auto lines = calibrationLampLines(part);
        if (!lines)
            continue;
        if (std::none_of(matchedNm.begin(), matchedNm.end(), [&](double nm) { return holds(*lines, nm); })) {
            QStringList others = parts;
            others.removeAll(part);
            return QStringLiteral("none of the matched lines is of %1: the lines look like %2, not %3")
                .arg(part, others.join(QLatin1Char('+')), lamp);
        }
    }
    return std::nullopt;
}

std::optional<QString> betterRival(const std::vector<LinePeak> &peaks, const MatchSettings &settings,
                                   const ObservedShape &observed, double lineWidth, const QString &lamp,
                                   double drawn, double margin, const QStringList &compared)
{
    // No drawing correlates better than 1.
    if (drawn + margin >= 1)
        return std::nullopt;
    for (const QString &rival : rivalLamps(lamp)) {
        if (compared.contains(rival))
            continue;
        const auto lines = calibrationLampLines(rival);
        if (!lines)
            continue;
        // The rival's pattern placed by the template search alone: its
        // guesses fall short of a refined fit where the spectrometer bends
        // more than they do, which can only spare the named lamp.
        const bool wholeFrame = settings.lastColumn < settings.firstColumn;
        double rivalDrawn = -1;
        for (const TemplateGuess &g :
             searchTemplate(peaks, *lines, std::max(settings.minDispersion, templateMinDispersion),
                            std::min(settings.maxDispersion, templateMaxDispersion),
                            wholeFrame ? 0 : settings.firstColumn,
                            wholeFrame ? std::max(settings.frameWidth - 1, 1) : settings.lastColumn, rivalGuesses))
            rivalDrawn = std::max(rivalDrawn, templateMatch(observed, {g.offset, g.dispersion, g.curvature}, *lines,
                                                            lineWidth));
        if (rivalDrawn > drawn + margin)
            return QStringLiteral("the lines look like %1, not %2 (drawn with %1's lines the profile correlates "
                                  "%3, with %2's %4)")
                .arg(rival, lamp)
                .arg(rivalDrawn, 0, 'f', 2)
                .arg(drawn, 0, 'f', 2);
    }
    return std::nullopt;
}

} // namespace dunel::wavelength
