/*
 * Tells a spectrum's format from the start of its content and hands it to the reader for that
 * format. Reading from disk loads the bytes once and sniffs them; FITS then goes back to the path,
 * because its reader takes a file, while the rest goes on to the in-memory parser, which sniffs
 * again. CSV is the fallback, so empty or unrecognised content ends in the CSV reader.
 */
#include "spectrum/spectrum_file.h"

#include "spectrum/cgats_spectra.h"
#include "spectrum/csv_spectrum.h"
#include "spectrum/fits_spectrum.h"
#include "spectrum/jcamp_spectrum.h"
#include "spectrum/read_error.h"
#include "spectrum/text_input.h"

#include <fstream>

namespace dunel::spectrum {

SpectrumFormat sniffFormat(std::string_view text)
{
    // Compared with the untrimmed start, so a blank line or space in front rules FITS out.
    if (text.rfind("SIMPLE  =", 0) == 0)
        return SpectrumFormat::Fits;
    for (const std::string_view raw : splitLines(text)) {
        const std::string_view line = trimmed(raw);
        if (line.empty())
            continue;
        // Has to come before the test for a single '#', which would skip this line as a comment.
        if (line.rfind("##", 0) == 0)
            return SpectrumFormat::Jcamp;
        if (line.front() == '#')
            continue;
        // CGATS starts with its file type alone on the line (SPECT, CMF,
        // CGATS.17); a CSV header has its separators.
        const bool oneWord = line.find_first_of(" \t,;") == std::string_view::npos;
        // A lone wavelength_nm is one word too, but it is a CSV header with a single column.
        return oneWord && line.find("wavelength_nm") == std::string_view::npos ? SpectrumFormat::Cgats
                                                                                : SpectrumFormat::Csv;
    }
    return SpectrumFormat::Csv;
}

SpectrumFile parseSpectrumText(std::string_view text, const std::string &source)
{
    switch (sniffFormat(text)) {
    case SpectrumFormat::Fits:
        throw SpectrumReadError(source, 0, "a FITS file is read from a file, not from text");
    case SpectrumFormat::Jcamp:
        return parseJcampSpectrum(text, source);
    case SpectrumFormat::Cgats: {
        auto sets = parseCgatsSpectra(text, source);
        // No sets at all is refused here as well, so front() below has an element.
        if (sets.size() != 1)
            throw SpectrumReadError(source, 0,
                                    "holds " + std::to_string(sets.size()) + " spectra; one is read at a time");
        SpectrumFile file;
        file.spectrum = std::move(sets.front().spectrum);
        file.metadata.emplace_back("name", sets.front().name);
        return file;
    }
    case SpectrumFormat::Csv:
        break;
    }
    return parseCsvSpectrum(text, source);
}

SpectrumFile readSpectrumFile(const std::filesystem::path &path)
{
    const std::string text = readTextFile(path);
    if (sniffFormat(text) == SpectrumFormat::Fits)
        return readFitsSpectrum(path);
    return parseSpectrumText(text, path.string());
}

} // namespace dunel::spectrum
