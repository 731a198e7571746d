/*
 * Settles the laser wavelength: a typed one passes through unchanged, while a found peak is
 * converted by the calibration.
 */
#include "spectrum_commands/raman_laser.h"

#include "wavelength/line_peaks.h"

namespace dunel::spectrum_commands {

std::optional<FoundLaser> findLaser(const LaserChoice &choice, int firstColumn, const ColumnValues &values,
                                    const measure::Calibration &calibration)
{
    if (!choice.strongest)
        return FoundLaser{choice.nm, QStringLiteral("typed")};
    measure::Profile profile;
    profile.reserve(values.size());
    for (const auto &v : values)
        profile.push_back(v.value_or(0));
    const auto peaks = wavelength::findLinePeaks(profile);
    if (peaks.empty())
        return std::nullopt;
    // The peak's position counts from the region's start, so with firstColumn 400 a position of
    // 97.76 is frame column 497.76.
    const double column = firstColumn + peaks.front().position;
    return FoundLaser{calibration.wavelengthAt(column),
                      QStringLiteral("the strongest line, at column %1").arg(column, 0, 'f', 3)};
}

} // namespace dunel::spectrum_commands
