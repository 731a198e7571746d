/*
 * Loads CIE reference data from colord's installed files through the CGATS reader. readSets()
 * checks how many data sets a file holds; the observers, daylight components and test colours are
 * read on first use and then kept, while colordIlluminant() reads its file on each call.
 */
#include "spectrum/colord_data.h"

#include "spectrum/read_error.h"

#include <cctype>
#include <string>

namespace dunel::spectrum {

namespace {

std::vector<NamedSpectrum> readSets(const std::string &relative, std::size_t expected)
{
    const auto path = colordDataDirectory() / relative;
    auto sets = readCgatsSpectra(path);
    if (sets.size() != expected)
        throw SpectrumReadError(path.string(), 0,
                                "holds " + std::to_string(sets.size()) + " data sets, not "
                                    + std::to_string(expected));
    return sets;
}

ColourMatchingFunctions readObserver(const std::string &relative)
{
    // The three functions are taken by position; the names of the sets are not looked at.
    auto sets = readSets(relative, 3);
    return {std::move(sets[0].spectrum), std::move(sets[1].spectrum), std::move(sets[2].spectrum)};
}

} // namespace

std::filesystem::path colordDataDirectory()
{
    return "/usr/share/colord";
}

const ColourMatchingFunctions &cie1931Observer()
{
    // If reading throws, the static stays uninitialised and the next call tries again.
    static const ColourMatchingFunctions observer = readObserver("cmf/CIE1931-2deg-XYZ.cmf");
    return observer;
}

const ColourMatchingFunctions &cie1964Observer()
{
    static const ColourMatchingFunctions observer = readObserver("cmf/CIE1964-10deg-XYZ.cmf");
    return observer;
}

const DaylightComponents &cieDaylightComponents()
{
    static const DaylightComponents components = [] {
        auto sets = readSets("ref/CIE-1986-daylight-SPD.cmf", 3);
        return DaylightComponents{std::move(sets[0].spectrum), std::move(sets[1].spectrum),
                                  std::move(sets[2].spectrum)};
    }();
    return components;
}

const std::vector<NamedSpectrum> &cieTestColourSamples()
{
    static const std::vector<NamedSpectrum> samples = readSets("ref/CIE-TCS.sp", 15);
    return samples;
}

Spectrum colordIlluminant(std::string_view name)
{
    // A short name, never a path of its own.
    for (const char c : name) {
        // Refusing slashes and dots keeps the name inside the illuminant directory: D65 becomes
        // illuminant/CIE-D65.sp. The cast is needed because isalnum() is undefined for negative
        // char values.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            throw SpectrumReadError(std::string(name), 0, "is not the short name of a CIE illuminant");
    }
    // The spectrum is copied out before the temporary list is destroyed.
    return readSets("illuminant/CIE-" + std::string(name) + ".sp", 1).front().spectrum;
}

} // namespace dunel::spectrum
