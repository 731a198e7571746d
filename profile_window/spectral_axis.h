#pragma once

#include "measure/calibration.h"
#include "measure/profile.h"

#include <QString>

#include <optional>
#include <string>

namespace dunel::profile_window {

// Where the laser of a Raman measurement is: not set (the axis stays in
// wavelength), typed, or the strongest line of each profile (the laser's
// own, Rayleigh-scattered line, followed as it drifts).
enum class LaserSource { Off, Typed, StrongestLine };

struct RamanSetting {
    LaserSource source = LaserSource::Off;
    double typedNm = 532; // in air
};

// The laser's air wavelength as the setting gives it for the profile
// values (columns firstColumn on): the typed one, or the strongest line's
// sub-column centre through the calibration. Nothing when off, without a
// calibration, or when no line stands out of the noise. column, if given,
// gets the strongest line's frame column.
std::optional<double> laserWavelength(const RamanSetting &setting, const measure::Profile &values, int firstColumn,
                                      const std::optional<measure::Calibration> &calibration,
                                      double *column = nullptr);

// The plot's horizontal axis: frame columns, their wavelengths on a
// calibration, or, with a laser as well, their Raman shift in cm⁻¹ (Stokes
// positive).
struct SpectralAxis {
    std::optional<measure::Calibration> calibration;
    std::optional<double> laserNm; // read only with a calibration

    bool calibrated() const { return calibration.has_value(); }
    bool raman() const { return calibration && laserNm; }
    double keyAt(double column) const;
    // Where a wavelength (air, nm) lies on the axis; only when calibrated.
    double keyOfWavelength(double nm) const;
    // "column", "wavelength (nm)", "Raman shift (cm⁻¹), laser 532.00 nm".
    QString label() const;
    // The peaks table's heading for positions on the axis.
    QString heading() const;
    // A position on the axis as the peaks table shows it.
    QString keyText(double key) const;
    // The exports' metadata for a Raman axis: what the shift is and the
    // laser it is from (how it was found in laserFrom); nothing otherwise.
    std::string metadata(const QString &laserFrom) const;
};

} // namespace dunel::profile_window
