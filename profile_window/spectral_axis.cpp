/*
 * Finds the laser's wavelength for a Raman measurement and turns frame columns into positions on
 * the plot's axis. The conversion runs in stages, column to wavelength through the calibration,
 * then wavelength to Raman shift when a laser is set, and stops at the last stage whose data is
 * present. The label, heading, number format and metadata follow the same two optional values, so
 * the texts match the numbers.
 */
#include "profile_window/spectral_axis.h"

#include "output/profile_lines.h"
#include "wavelength/line_peaks.h"
#include "spectrum/raman_shift.h"

namespace dunel::profile_window {

std::optional<double> laserWavelength(const RamanSetting &setting, const measure::Profile &values, int firstColumn,
                                      const std::optional<measure::Calibration> &calibration, double *column)
{
    if (setting.source == LaserSource::Off || !calibration)
        return std::nullopt;
    // The typed wavelength is returned without a look at the profile, and column is left
    // unwritten.
    if (setting.source == LaserSource::Typed)
        return setting.typedNm;
    const auto peaks = wavelength::findLinePeaks(values);
    if (peaks.empty())
        return std::nullopt;
    // Peak positions count from the profile's first value, so position 12.4 with firstColumn 100
    // is frame column 112.4, the count the calibration takes.
    const double at = firstColumn + peaks.front().position;
    if (column)
        *column = at;
    return calibration->wavelengthAt(at);
}

double SpectralAxis::keyAt(double column) const
{
    if (!calibration)
        return column;
    return keyOfWavelength(calibration->wavelengthAt(column));
}

double SpectralAxis::keyOfWavelength(double nm) const
{
    return laserNm ? spectrum::ramanShift(*laserNm, nm) : nm;
}

QString SpectralAxis::label() const
{
    if (!calibration)
        return QStringLiteral("column");
    if (!laserNm)
        return QStringLiteral("wavelength (nm)");
    return QStringLiteral("Raman shift (cm⁻¹), laser %1 nm").arg(*laserNm, 0, 'f', 2);
}

QString SpectralAxis::heading() const
{
    if (!calibration)
        return QStringLiteral("Column");
    return laserNm ? QStringLiteral("Raman shift (cm⁻¹)") : QStringLiteral("Wavelength (nm)");
}

QString SpectralAxis::keyText(double key) const
{
    // A Raman band is quoted to a wavenumber; 0.01 nm is a tenth of a
    // column on most gratings.
    return QString::number(key, 'f', raman() ? 1 : 2);
}

std::string SpectralAxis::metadata(const QString &laserFrom) const
{
    if (!raman())
        return {};
    return profile::csvMetadataLine("x_axis", QStringLiteral("Raman shift in cm-1, Stokes positive: the vacuum "
                                                             "wavenumber of the laser less that of the light"))
           + profile::csvMetadataLine("laser_nm", QStringLiteral("%1 in air (%2)").arg(*laserNm, 0, 'f', 3).arg(laserFrom));
}

} // namespace dunel::profile_window
