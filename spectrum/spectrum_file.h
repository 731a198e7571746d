#pragma once

// A spectrum as a file holds it, whichever of the formats dunel reads:
// CSV with a wavelength_nm column, CGATS (.sp) as colord writes it,
// JCAMP-DX, and one-dimensional FITS.
//
//   const SpectrumFile f = readSpectrumFile("lamp.jdx");   // throws SpectrumReadError
//   f.spectrum, f.units, f.metadata
//
// The format is told by the content, not the name.

#include "spectrum/spectrum.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dunel::spectrum {

struct SpectrumFile {
    Spectrum spectrum;
    // What the values are in, as the file says ("" when it does not).
    std::string units;
    // Other named values the file carries, in file order ("device", "EXPTIME" ...).
    std::vector<std::pair<std::string, std::string>> metadata;
};

enum class SpectrumFormat { Csv, Cgats, Jcamp, Fits };

// Which format the bytes are in, by their start.
SpectrumFormat sniffFormat(std::string_view text);

SpectrumFile readSpectrumFile(const std::filesystem::path &path);

// The text formats (CSV, CGATS, JCAMP-DX) from memory; source names the
// origin in errors. A FITS text is refused: it is read from a file.
SpectrumFile parseSpectrumText(std::string_view text, const std::string &source);

} // namespace dunel::spectrum
