/*
 * Builds the reference lines of a named lamp from the built-in line table, out of one group or,
 * for hgar, two, sorted by wavelength.
 */
#include "wavelength/calibration_lamps.h"

#include "spectral_lines/line_table.h"

#include <algorithm>

namespace dunel::wavelength {
namespace {

void addGroup(std::vector<ReferenceLine> &lines, const QString &group, double scale)
{
    for (const auto &row : spectral_lines::linesOf(group))
        lines.push_back({row.nm, scale * row.intensity, row.emitter});
}

} // namespace

QStringList calibrationLampNames()
{
    return {QStringLiteral("cfl"), QStringLiteral("hg"), QStringLiteral("ne"), QStringLiteral("ar"),
            QStringLiteral("hgar")};
}

std::optional<std::vector<ReferenceLine>> calibrationLampLines(const QString &lamp)
{
    std::vector<ReferenceLine> lines;
    if (lamp == QLatin1String("hgar")) {
        addGroup(lines, QStringLiteral("hg"), 1.0);
        double strongestHg = 0, strongestAr = 0;
        for (const auto &row : spectral_lines::linesOf(QStringLiteral("hg")))
            strongestHg = std::max(strongestHg, row.intensity);
        for (const auto &row : spectral_lines::linesOf(QStringLiteral("ar")))
            strongestAr = std::max(strongestAr, row.intensity);
        // Brings the strongest argon line to a tenth of the strongest mercury line: with 1000 for
        // mercury and 500 for argon the factor is 0.2, and 500 becomes 100. Without argon
        // intensities it is 0, avoiding a division by zero.
        addGroup(lines, QStringLiteral("ar"), strongestAr > 0 ? 0.1 * strongestHg / strongestAr : 0);
    } else if (calibrationLampNames().contains(lamp)) {
        addGroup(lines, lamp, 1.0);
    } else {
        return std::nullopt;
    }
    // The matching searches this list by bisection, and hgar arrives as two separate runs.
    std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.nm < b.nm; });
    return lines;
}

} // namespace dunel::wavelength
