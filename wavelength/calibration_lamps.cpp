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
    // Neon and mercury-argon are not offered yet, as a wrong calibration
    // must never be stored: neon's lines are so dense that an argon lamp's
    // peaks read backwards meet four of them and every strong peak lies
    // near one; with mercury-argon's strengths a few times off the table's,
    // a cubic through the mercury lines at one end can take two argon
    // lines at the other for their neighbours.
    return {QStringLiteral("cfl"), QStringLiteral("hg"), QStringLiteral("ar")};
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
        addGroup(lines, QStringLiteral("ar"), strongestAr > 0 ? 0.1 * strongestHg / strongestAr : 0);
    } else if (lamp == QLatin1String("ne") || lamp == QLatin1String("ar") || calibrationLampNames().contains(lamp)) {
        addGroup(lines, lamp, 1.0);
    } else {
        return std::nullopt;
    }
    std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.nm < b.nm; });
    return lines;
}

} // namespace dunel::wavelength
