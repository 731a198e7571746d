#pragma once

// CSV spectra: '#' lines of "# key: value" metadata, a header with a
// wavelength_nm column, one row per point.
//
// Reading takes the value column named "value", else "result" (dunel's
// window exports), else the only column beside wavelength_nm and column. A
// row whose value cell is empty has no value there and is left out.
// "# laser_nm:" (its leading number) is a Raman spectrum's laser.

#include "spectrum/spectrum_file.h"

#include <string>
#include <string_view>

namespace dunel::spectrum {

SpectrumFile parseCsvSpectrum(std::string_view text, const std::string &source);

// "# key: value" lines (units first, as "# units: …"), then
// "wavelength_nm,value" and the points, with enough digits to read back
// the same doubles. With a laser, "# laser_nm:" first and a
// raman_shift_cm-1 column beside wavelength_nm (a metadata laser_nm gives
// way to it).
std::string csvSpectrumText(const SpectrumFile &file);

} // namespace dunel::spectrum
