/*
 * Turns a spectrum and its metadata into the text of one JCAMP-DX block. The presence of a laser
 * alone chooses between nanometres and Raman shift, and with it the uniformity test, the axis and
 * the labels. The checks come before the first label, so a refused spectrum gives an exception and
 * no partial text. The Y factor is fixed as text and read back before any data line is built,
 * since the label and the integers must agree on it.
 */
#include "spectrum/jcamp_spectrum.h"

#include "spectrum/raman_shift.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace dunel::spectrum {

namespace {

constexpr std::size_t widestLine = 80;
constexpr double largestInteger = 999999999; // nine digits

std::string formatted(double value)
{
    // Room to spare: the longest results, such as -1.234567891e-308, take 17 characters and the
    // closing null.
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// A label's text stays on its line.
std::string oneLine(std::string text)
{
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

// "##$" and the key in the standard's label characters.
std::string customLabel(const std::string &key)
{
    std::string label = "##$";
    // The key exposure_ms becomes ##$EXPOSURE MS. The casts are needed because isalnum and toupper
    // are undefined for negative char values.
    for (const char c : key)
        label += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : ' ';
    return label;
}

} // namespace

std::string jcampYUnits(const std::string &units)
{
    if (units.empty())
        return "ARBITRARY UNITS";
    std::string upper;
    for (const char c : units)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return oneLine(upper);
}

std::string jcampSpectrumText(const SpectrumFile &file, const JcampTitle &title)
{
    const Spectrum &s = file.spectrum;
    const bool raman = file.laserNm.has_value();
    if (raman && !isLaserWavelength(*file.laserNm))
        throw InvalidSpectrum("a Raman spectrum's laser must lie within 200 to 2000 nm");
    // Emptiness is tested first because both uniformity tests throw an error of their own for an
    // empty spectrum.
    if (s.empty() || !(raman ? isUniformInShift(s, *file.laserNm) : isUniform(s)))
        throw InvalidSpectrum(raman ? "JCAMP-DX X++(Y..Y) of a Raman spectrum needs a grid uniform in shift"
                                    : "JCAMP-DX X++(Y..Y) needs a spectrum on a uniform grid");
    // Rising nm is rising shift: a Raman spectrum runs from anti-Stokes to
    // Stokes, as such spectra are written.
    const std::vector<double> x = raman ? ramanShifts(*file.laserNm, s.wavelengths()) : s.wavelengths();
    const auto &values = s.values();
    // A spectrum that is not empty has at least two points, so the divisor is at least 1.
    const double deltaX = (x.back() - x.front()) / static_cast<double>(x.size() - 1);
    // Magnitudes count, so a deep negative value sets the scale just as a high peak does.
    double largest = 0;
    for (const double v : values)
        largest = std::max(largest, std::abs(v));
    // The integers are made with the factor as written, so that a reader
    // multiplying them by it gets the values back to half a step.
    const std::string yFactorText = formatted(largest > 0 ? largest / largestInteger : 1);
    // An all-zero spectrum gets the factor 1, which keeps the division below defined. With a
    // largest value of 2 the text is 2.000000002e-09, and a value of 0.5 becomes the integer
    // 250000000.
    const double yFactor = std::strtod(yFactorText.c_str(), nullptr);
    const auto [minY, maxY] = std::minmax_element(values.begin(), values.end());

    std::string out;
    out += "##TITLE=" + oneLine(title.title.empty() ? "spectrum" : title.title) + "\n";
    out += "##JCAMP-DX=4.24\n";
    out += raman ? "##DATA TYPE=RAMAN SPECTRUM\n" : "##DATA TYPE=UV/VIS SPECTRUM\n";
    out += "##ORIGIN=" + oneLine(title.origin) + "\n";
    out += "##OWNER=" + oneLine(title.owner) + "\n";
    for (const auto &[key, content] : file.metadata)
        out += customLabel(key) + "=" + oneLine(content) + "\n";
    if (raman)
        out += "##$LASER WAVELENGTH=" + formatted(*file.laserNm) + "\n";
    out += raman ? "##XUNITS=1/CM\n" : "##XUNITS=NANOMETERS\n";
    out += "##YUNITS=" + jcampYUnits(file.units) + "\n";
    out += "##XFACTOR=1\n";
    out += "##YFACTOR=" + yFactorText + "\n";
    out += "##FIRSTX=" + formatted(x.front()) + "\n";
    out += "##LASTX=" + formatted(x.back()) + "\n";
    out += "##DELTAX=" + formatted(deltaX) + "\n";
    out += "##MINY=" + formatted(*minY) + "\n";
    out += "##MAXY=" + formatted(*maxY) + "\n";
    out += "##NPOINTS=" + std::to_string(x.size()) + "\n";
    out += "##FIRSTY=" + formatted(values.front()) + "\n";
    out += "##XYDATA=(X++(Y..Y))\n";
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string y = std::to_string(std::llround(values[i] / yFactor));
        // The 1 counts the space before the number, so a line of exactly 80 characters is still
        // allowed.
        if (!line.empty() && line.size() + 1 + y.size() > widestLine) {
            out += line + "\n";
            line.clear();
        }
        // Each line opens with its X worked out from the index, so rounding does not add up: from
        // 400 in steps of 0.5, a line starting at index 12 opens with 406.
        if (line.empty())
            line = formatted(x.front() + static_cast<double>(i) * deltaX);
        line += " " + y;
    }
    // The loop writes a line only when the next value does not fit, so the last one is still
    // waiting here.
    out += line + "\n";
    out += "##END=\n";
    return out;
}

} // namespace dunel::spectrum
