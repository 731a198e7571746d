#pragma once

// A spectrum as a file holds it, whichever of the formats dunel reads:
// CSV with a wavelength_nm column, CGATS (.sp) as colord writes it,
// JCAMP-DX, and one-dimensional FITS, each also as a Raman spectrum in
// cm⁻¹ with its laser.
//
//   const SpectrumFile f = readSpectrumFile("lamp.jdx");   // throws SpectrumReadError
//   f.spectrum, f.units, f.metadata
//
// The format is told by the content, not the name.

#include "spectrum/spectrum.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dunel::spectrum {

struct SpectrumFile {
    SpectrumFile() = default;
    SpectrumFile(Spectrum s, std::string u = {}, std::vector<std::pair<std::string, std::string>> m = {},
                 std::optional<double> laser = {})
        : spectrum(std::move(s)), units(std::move(u)), metadata(std::move(m)), laserNm(laser)
    {
    }

    Spectrum spectrum;
    // What the values are in, as the file says ("" when it does not).
    std::string units;
    // Other named values the file carries, in file order ("device", "EXPTIME" ...).
    std::vector<std::pair<std::string, std::string>> metadata;
    // A Raman spectrum: the laser (air nm) its shifts are from. The
    // writers then put the Raman shift on the file's axis (the spectrum
    // stays in nm here, anti-Stokes and the laser's own line included);
    // the readers take a Raman file's shifts back to nm through it.
    std::optional<double> laserNm;
};

enum class SpectrumFormat { Csv, Cgats, Jcamp, Fits };

// Which format the bytes are in, by their start.
SpectrumFormat sniffFormat(std::string_view text);

SpectrumFile readSpectrumFile(const std::filesystem::path &path);

// The text formats (CSV, CGATS, JCAMP-DX) from memory; source names the
// origin in errors. A FITS text is refused: it is read from a file.
SpectrumFile parseSpectrumText(std::string_view text, const std::string &source);

} // namespace dunel::spectrum
