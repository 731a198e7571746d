/*
 * Turns CSV text into a SpectrumFile and a SpectrumFile back into CSV text. Parsing is one pass
 * over the lines: '#' lines feed the units, the laser and the metadata, the first other line that
 * is not empty fixes the separator and the two columns, and the lines after it become points that
 * must rise in wavelength. Problems in the text are thrown as SpectrumReadError with the source
 * and a line counted from 1. The writer names its columns so that the parser picks the right one
 * again.
 */
#include "spectrum/csv_spectrum.h"

#include "spectrum/raman_shift.h"
#include "spectrum/read_error.h"
#include "spectrum/text_input.h"

#include <charconv>
#include <optional>

namespace dunel::spectrum {

namespace {

// N separators give N + 1 cells, so "500,,3" yields "500", "" and "3", and empty cells keep their
// place. The cells are views into the caller's text and must not outlive it.
std::vector<std::string_view> cells(std::string_view line, char separator)
{
    std::vector<std::string_view> result;
    while (true) {
        const auto end = line.find(separator);
        std::string_view cell = trimmed(line.substr(0, end));
        if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"')
            cell = cell.substr(1, cell.size() - 2);
        result.push_back(cell);
        if (end == std::string_view::npos)
            return result;
        line.remove_prefix(end + 1);
    }
}

// The match is exact, case included; of two columns with the same name the first wins.
std::optional<std::size_t> find(const std::vector<std::string_view> &header, std::string_view name)
{
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == name)
            return i;
    }
    return std::nullopt;
}

std::string joined(const std::vector<std::string_view> &names)
{
    std::string text;
    for (const auto name : names)
        text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
}

// Tries the two known names first, "value" before "result" wherever they stand, and then falls
// back on elimination. "wavelength_nm,column,counts" leaves just index 2, which is taken;
// "wavelength_nm,a,b" leaves two and throws. A raman_shift_cm-1 column counts as a candidate too,
// which is why csvSpectrumText has to call its data column "value".
std::size_t valueColumn(const std::vector<std::string_view> &header, std::size_t wavelength, const std::string &source,
                        std::size_t line)
{
    for (const char *preferred : {"value", "result"}) {
        if (const auto found = find(header, preferred))
            return *found;
    }
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (i != wavelength && header[i] != "column")
            others.push_back(i);
    }
    if (others.size() == 1)
        return others.front();
    if (others.empty())
        throw SpectrumReadError(source, line, "no value column beside wavelength_nm");
    throw SpectrumReadError(source, line, "more than one value column (" + joined(header)
                                              + "): name the one to read \"value\"");
}

// Shared by the parser and the writer, so that both use the same key.
constexpr const char *laserKey = "laser_nm";

// "532.1" or "532.1 in air (typed)": the number that starts it.
double laserWavelength(std::string_view content, const std::string &source, std::size_t line)
{
    // With no blank in content, end is npos and substr takes the whole of it.
    const auto end = content.find_first_of(" \t");
    const auto nm = parseNumber(content.substr(0, end));
    if (!nm || !isLaserWavelength(*nm))
        throw SpectrumReadError(source, line, "laser_nm: \"" + std::string(content.substr(0, 40)) + "\" is not a laser's wavelength in nm");
    return *nm;
}

// to_chars without a precision gives the shortest digits that read back as the same double,
// whatever the locale. The longest such text is 24 characters, so the buffer holds it.
void appendNumber(std::string &out, double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace

SpectrumFile parseCsvSpectrum(std::string_view text, const std::string &source)
{
    SpectrumFile file;
    const auto lines = splitLines(text);
    std::vector<std::string_view> header;
    // 0 also means that no header has been seen yet, as line numbers start at 1.
    std::size_t headerLine = 0;
    char separator = ',';
    std::size_t wavelength = 0, value = 0;
    std::vector<double> nm, values;
    // Runs in step with nm and values; its last entry gives the line to report when there are too
    // few points.
    std::vector<std::size_t> rowLines;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::size_t number = index + 1;
        const std::string_view line = trimmed(lines[index]);
        if (line.empty())
            continue;
        if (line.front() == '#') {
            const std::string_view body = trimmed(line.substr(1));
            const auto colon = body.find(':');
            // A '#' line without a colon, or with nothing before it, is a plain remark and is
            // dropped. The first colon divides, so "note: a: b" has the content "a: b".
            if (colon != std::string_view::npos && colon > 0) {
                const std::string key(trimmed(body.substr(0, colon)));
                const std::string content(trimmed(body.substr(colon + 1)));
                if (key == "units")
                    file.units = content;
                else if (key == laserKey)
                    file.laserNm = laserWavelength(content, source, number);
                else
                    file.metadata.emplace_back(key, content);
            }
            continue;
        }
        if (headerLine == 0) {
            // Decided once, from the header, and kept for the rows: a tab separates when the
            // header has a tab and no comma.
            separator = line.find(',') == std::string_view::npos && line.find('\t') != std::string_view::npos ? '\t'
                                                                                                                : ',';
            header = cells(line, separator);
            headerLine = number;
            const auto found = find(header, "wavelength_nm");
            if (!found)
                throw SpectrumReadError(source, number, "no wavelength_nm column in the header \"" + std::string(line.substr(0, 80)) + "\"");
            wavelength = *found;
            value = valueColumn(header, wavelength, source, number);
            continue;
        }
        const auto row = cells(line, separator);
        // Equal lengths are what make the row[value] and row[wavelength] lookups below valid.
        if (row.size() != header.size())
            throw SpectrumReadError(source, number, std::to_string(row.size()) + " cells where the header has "
                                                        + std::to_string(header.size()));
        // This stands before the wavelength is parsed, so a row without a value is not checked for
        // its number or its order either.
        if (row[value].empty())
            continue;
        const auto x = parseNumber(row[wavelength]);
        if (!x)
            throw SpectrumReadError(source, number, "wavelength_nm is not a number: \"" + std::string(row[wavelength].substr(0, 40)) + "\"");
        const auto y = parseNumber(row[value]);
        if (!y)
            throw SpectrumReadError(source, number, std::string(header[value]) + " is not a number: \""
                                                        + std::string(row[value].substr(0, 40)) + "\"");
        // Equal wavelengths are refused as well as falling ones. Rows are not sorted here: a file
        // that runs downwards fails at its second point.
        if (!nm.empty() && !(*x > nm.back()))
            throw SpectrumReadError(source, number, "wavelength " + std::string(row[wavelength]) + " nm does not follow "
                                                        + std::to_string(nm.back()) + " nm upwards");
        nm.push_back(*x);
        values.push_back(*y);
        rowLines.push_back(number);
    }
    if (headerLine == 0)
        throw SpectrumReadError(source, std::max<std::size_t>(lines.size(), 1), "no header and no data");
    if (nm.size() < 2)
        throw SpectrumReadError(source, rowLines.empty() ? headerLine : rowLines.back(),
                                "a spectrum needs at least two points, this has " + std::to_string(nm.size()));
    try {
        file.spectrum = Spectrum(std::move(nm), std::move(values));
    } catch (const InvalidSpectrum &invalid) {
        // What Spectrum itself refuses belongs to no single row, so the header's line is named.
        throw SpectrumReadError(source, headerLine, invalid.what());
    }
    return file;
}

std::string csvSpectrumText(const SpectrumFile &file)
{
    // A value stays on its '#' line.
    const auto oneLine = [](std::string text) {
        // A line break inside a value would start a line without '#', which the parser would take
        // for the header.
        for (char &c : text) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        return text;
    };
    std::string out;
    if (!file.units.empty())
        out += "# units: " + oneLine(file.units) + "\n";
    if (file.laserNm) {
        // The blank before "in air" matters: laserWavelength reads up to the first blank.
        out += std::string("# ") + laserKey + ": ";
        appendNumber(out, *file.laserNm);
        out += " in air\n";
    }
    // Of two laser_nm lines the later would win on reading back, so the metadata's copy is held
    // back when the file has a laser.
    for (const auto &[key, content] : file.metadata) {
        if (!(file.laserNm && key == laserKey))
            out += "# " + oneLine(key) + ": " + oneLine(content) + "\n";
    }
    // The names must stay in the order in which the loop below writes the cells.
    out += file.laserNm ? "wavelength_nm,raman_shift_cm-1,value\n" : "wavelength_nm,value\n";
    const auto &nm = file.spectrum.wavelengths();
    const auto &values = file.spectrum.values();
    for (std::size_t i = 0; i < nm.size(); ++i) {
        appendNumber(out, nm[i]);
        out += ',';
        if (file.laserNm) {
            appendNumber(out, ramanShift(*file.laserNm, nm[i]));
            out += ',';
        }
        appendNumber(out, values[i]);
        out += '\n';
    }
    return out;
}

} // namespace dunel::spectrum
