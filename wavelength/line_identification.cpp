/*
 * Puts names to measured peaks by searching the built-in line table. One table of groups drives
 * both the names offered and the rows selected for them. A peak's column passes through the
 * calibration to a wavelength, and the nearest line within a tolerance is returned as a copy.
 */
#include "wavelength/line_identification.h"

#include "spectral_lines/line_table.h"

#include <algorithm>
#include <cmath>

namespace dunel::wavelength {
namespace {

struct Group {
    const char *table; // the group in the line table
    const char *element;
};
// cfl's rows repeat mercury's lines; only its phosphors are its own.
constexpr Group groups[] = {{"h", "H"},   {"he", "He"}, {"ne", "Ne"}, {"ar", "Ar"},
                            {"kr", "Kr"}, {"xe", "Xe"}, {"hg", "Hg"}, {"na", "Na"},
                            {"cfl", "Tb"}, {"cfl", "Eu"}, {"fraunhofer", "Fraunhofer"}};

bool belongs(const spectral_lines::TableLine &row, const Group &group)
{
    if (row.lamp != QLatin1String(group.table))
        return false;
    if (row.lamp != QLatin1String("cfl"))
        return true;
    return row.emitter.startsWith(QLatin1String(group.element));
}

} // namespace

QStringList identificationElements()
{
    QStringList names;
    for (const Group &g : groups)
        names << QString::fromLatin1(g.element);
    return names;
}

std::vector<KnownLine> knownLines(const QStringList &elements)
{
    std::vector<KnownLine> lines;
    for (const Group &g : groups) {
        const QString element = QString::fromLatin1(g.element);
        // Names are compared exactly, so an unknown one adds nothing, and a list of only unknown
        // names gives no lines at all.
        if (!elements.isEmpty() && !elements.contains(element))
            continue;
        for (const auto &row : spectral_lines::builtInLines())
            if (belongs(row, g))
                lines.push_back({row.nm, element, row.emitter, row.intensity});
    }
    std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.nm < b.nm; });
    return lines;
}

std::optional<KnownLine> identifyLine(double nm, const std::vector<KnownLine> &lines, double tolerance)
{
    const KnownLine *nearest = nullptr;
    for (const auto &line : lines)
        if (!nearest || std::abs(line.nm - nm) < std::abs(nearest->nm - nm))
            nearest = &line;
    // The negated comparison also rejects a NaN distance, which a plain > would let through. A
    // distance equal to the tolerance still counts.
    if (!nearest || !(std::abs(nearest->nm - nm) <= tolerance))
        return std::nullopt;
    return *nearest;
}

std::optional<KnownLine> identifyPeak(const measure::Calibration &calibration, double column,
                                      const std::vector<KnownLine> &lines)
{
    // The local dispersion, taken across the one column centred on the peak, so a curved or
    // descending calibration works too. At 0.2 nm per column the 0.5 nm floor decides; at 0.6 the
    // tolerance is 0.9 nm.
    const double perColumn = std::abs(calibration.wavelengthAt(column + 0.5) - calibration.wavelengthAt(column - 0.5));
    return identifyLine(calibration.wavelengthAt(column), lines, std::max(0.5, 1.5 * perColumn));
}

QString lineLabel(const KnownLine &line)
{
    return QStringLiteral("%1 %2").arg(line.element).arg(line.nm, 0, 'f', 2);
}

} // namespace dunel::wavelength
