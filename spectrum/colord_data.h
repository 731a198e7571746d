#pragma once

// The CIE tables as Debian's colord-data installs them under
// /usr/share/colord. Each is read once, on first use, and kept; a missing or
// broken file throws SpectrumReadError every time it is asked for.
//
//   const auto &cmf = cie1931Observer();       // cmf.x, cmf.y, cmf.z
//   colordIlluminant("D65")                    // illuminant/CIE-D65.sp

#include "spectrum/cgats_spectra.h"
#include "spectrum/spectrum.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace dunel::spectrum {

// Where colord-data puts its files.
std::filesystem::path colordDataDirectory();

// x̄, ȳ, z̄ of a standard observer, 360–830 nm at 5 nm.
struct ColourMatchingFunctions {
    Spectrum x, y, z;
};
const ColourMatchingFunctions &cie1931Observer(); // 2°, cmf/CIE1931-2deg-XYZ.cmf
const ColourMatchingFunctions &cie1964Observer(); // 10°, cmf/CIE1964-10deg-XYZ.cmf

// S0, S1, S2 of CIE daylight, 300–830 nm at 5 nm
// (ref/CIE-1986-daylight-SPD.cmf).
struct DaylightComponents {
    Spectrum s0, s1, s2;
};
const DaylightComponents &cieDaylightComponents();

// The test colour samples of colour rendering, TCS01 … TCS15 in order
// (ref/CIE-TCS.sp, 360–830 nm at 5 nm). CIE 13.3 uses the first fourteen.
const std::vector<NamedSpectrum> &cieTestColourSamples();

// A CIE illuminant by its short name ("A", "D65", "F2" ...), read from
// illuminant/CIE-NAME.sp each time it is asked for.
Spectrum colordIlluminant(std::string_view name);

} // namespace dunel::spectrum
