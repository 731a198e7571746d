/*
 * Turns the lamp name a user gives into a spectrum, trying the forms in a fixed order: the
 * blackbody: prefix, then a or A, then an empty name, which is refused, and last a file path.
 * Errors caught from the illuminant table and the file reader are thrown again as RadiometryError
 * with the lamp or file in the text, so callers can handle them like a bad name.
 */
#include "radiometry/lamp_spectrum.h"

#include "radiometry/radiometry_error.h"
#include "spectrum/colord_data.h"
#include "spectrum/planck.h"
#include "spectrum/read_error.h"
#include "spectrum/spectrum_file.h"
#include "spectrum/text_input.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

namespace dunel::radiometry {
namespace {

spectrum::Spectrum blackbodyLamp(std::string_view name, std::string_view number)
{
    const auto kelvin = spectrum::parseNumber(number);
    if (!kelvin)
        throw RadiometryError("lamp '" + std::string(name) + "': blackbody:K needs a temperature in kelvin, such as blackbody:2856");
    // The negated range also refuses NaN, which fails both comparisons. The limits themselves
    // pass: 500 is accepted, 499 is not.
    if (!(*kelvin >= lowestLampKelvin && *kelvin <= highestLampKelvin))
        throw RadiometryError("lamp '" + std::string(name) + "': a blackbody's temperature must lie within 500 to 30000 K");
    return spectrum::blackbody(*kelvin, spectrum::uniformGrid(lampFromNm, lampToNm, 1));
}

spectrum::Spectrum fileLamp(std::string_view name)
{
    const std::filesystem::path path{std::string(name)};
    std::error_code error;
    // With an error_code this returns false instead of throwing when the path cannot be examined,
    // so a missing file, a directory and a misspelt lamp name all end in the same message.
    if (!std::filesystem::is_regular_file(path, error))
        throw RadiometryError("unknown lamp '" + std::string(name) + "': use blackbody:K, a, or a spectrum file that exists");
    spectrum::SpectrumFile file;
    try {
        file = spectrum::readSpectrumFile(path);
    } catch (const std::exception &e) {
        throw RadiometryError(std::string("lamp file ") + e.what());
    }
    for (const double v : file.spectrum.values())
        if (v < 0)
            throw RadiometryError("lamp file " + std::string(name) + ": a lamp's spectral power cannot be negative");
    return file.spectrum;
}

} // namespace

spectrum::Spectrum lampSpectrum(std::string_view name)
{
    constexpr std::string_view blackbody = "blackbody:";
    if (name.starts_with(blackbody))
        return blackbodyLamp(name, name.substr(blackbody.size()));
    if (name == "a" || name == "A") {
        try {
            return spectrum::colordIlluminant("A");
        } catch (const std::exception &e) {
            throw RadiometryError(std::string("lamp 'a': ") + e.what() + " (install colord-data)");
        }
    }
    if (name.empty())
        throw RadiometryError("no lamp given: use blackbody:K, a, or a spectrum file");
    return fileLamp(name);
}

} // namespace dunel::radiometry
