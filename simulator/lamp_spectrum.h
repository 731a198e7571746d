#pragma once

#include <QString>

#include <stdexcept>
#include <vector>

namespace dunel::simulator {

// A setting of the simulated spectrometer that cannot be used, in one line
// for the user.
struct SettingsError : std::runtime_error {
    explicit SettingsError(const QString &why)
        : std::runtime_error(why.toStdString())
    {
    }
};

// One emission line: an air wavelength and its power, in units of the power
// that 1 nm of a continuum of height 1 carries.
struct SpectralLine {
    double nm = 0;
    double power = 0;
};

// A continuum sampled at ascending wavelengths, linear between samples and
// zero outside them.
struct SampledCurve {
    std::vector<double> nm;
    std::vector<double> value;
    double at(double wavelength) const;
};

// The light in front of the slit: continua (relative spectral power per nm)
// plus lines. A sum of lamps keeps the parts of each.
struct LampSpectrum {
    std::vector<SampledCurve> continua;
    std::vector<SpectralLine> lines;
    double continuum(double nm) const;
};

// The lamp named as on the command line, case aside:
//   a, d50, d65, f1 ... f12   CIE illuminants, from colord-data's .sp files
//   blackbody:K               Planck's law at K kelvin (1000 to 25000)
//   hg, ne, ar, hgar, cfl     line lamps (spectral_lines/spectral_lines.txt)
//   laser:NM                  one line at NM nm (300 to 1100)
//   off                       no light (for a dark profile)
//   LAMP*F                    the lamp at F times its scale (1e-6 to 1e6)
//   LAMP+LAMP...              their sum
// Each continuum is scaled to a maximum of 1 between 380 and 780 nm, each
// line lamp to a strongest line of 1 (hgar: Hg's scale). Throws
// SettingsError naming what is wrong.
LampSpectrum lampFromName(const QString &name);

} // namespace dunel::simulator
