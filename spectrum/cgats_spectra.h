#pragma once

// Spectra in CGATS text as colord and other colour tools write them (.sp
// for spectra, .cmf for colour-matching functions and other sets of
// functions): keywords SPECTRAL_START_NM, SPECTRAL_END_NM and
// SPECTRAL_BANDS give the evenly spaced wavelength axis, the SPEC_ fields of
// each data set its values.
//
//   for (const auto &[name, s] : readCgatsSpectra("/usr/share/colord/ref/CIE-TCS.sp")) ...

#include "spectrum/spectrum.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dunel::spectrum {

struct NamedSpectrum {
    // The set's SAMPLE_ID field, else the file's DISPLAY keyword, else
    // "set N" (1-based).
    std::string name;
    Spectrum spectrum;
};

// Every data set of the text, in order. Throws SpectrumReadError naming
// source and the line at fault.
std::vector<NamedSpectrum> parseCgatsSpectra(std::string_view text, const std::string &source);
std::vector<NamedSpectrum> readCgatsSpectra(const std::filesystem::path &path);

} // namespace dunel::spectrum
