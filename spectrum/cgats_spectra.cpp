/*
 * Parses CGATS text into named spectra in two stages. split() walks the lines through the parts of
 * a file and sorts their words into keywords, field names and data values, each with its line
 * number for later messages. spectra() then checks the declared counts against what was found,
 * computes one wavelength axis and cuts the flat list of values into sets. Reader keeps a view of
 * the text and a reference to the source name, so both must outlive it. Faults are thrown as
 * SpectrumReadError with the line they belong to.
 */
#include "spectrum/cgats_spectra.h"

#include "spectrum/read_error.h"
#include "spectrum/text_input.h"

#include <cmath>
#include <map>
#include <optional>

namespace dunel::spectrum {

namespace {

// More bands than any instrument gives; the limit keeps a corrupt count
// from asking for gigabytes.
constexpr double mostBands = 1e6;

struct Token {
    std::string text;
    std::size_t line;
};

struct Keyword {
    std::string value;
    std::size_t line;
};

// What split() hands to spectra(). A field's index in fields is its column in every set, and data
// holds the sets one after another without regard to line breaks.
struct Sections {
    std::map<std::string, Keyword> keywords;
    std::vector<Token> fields;
    std::vector<Token> data;
    // Lines count from 1, so 0 means that BEGIN_DATA has not been seen; split() relies on this to
    // tell keywords after the format from data.
    std::size_t dataLine = 0;   // BEGIN_DATA
    // The last line read that had words on it, so errors about a missing section don't point at
    // trailing blank lines.
    std::size_t lastLine = 0;
};

// The words of a line from `from` on, into a section, up to the word that
// closes it: true when the section closed on this line (a whole format or
// data section may stand on its begin line).
bool takeUntil(std::string_view closing, const std::vector<std::string> &line, std::size_t from, std::size_t number,
               std::vector<Token> &into)
{
    for (std::size_t w = from; w < line.size(); ++w) {
        // Whatever follows the closing word on its line is dropped.
        if (line[w] == closing)
            return true;
        into.push_back({line[w], number});
    }
    // The section is still open: the caller stays in the same part and passes the next line from
    // its first word.
    return false;
}

// A keyword line: the keyword, then its value, the rest of the line's words.
void keepKeyword(const std::vector<std::string> &line, std::size_t number, Sections &sections)
{
    // The words are joined by single spaces. A keyword without a value keeps an empty string, and
    // a repeated keyword replaces the earlier value and line.
    std::string value;
    for (std::size_t w = 1; w < line.size(); ++w)
        value += (w > 1 ? " " : "") + line[w];
    sections.keywords[line.front()] = {value, number};
}

class Reader {
public:
    Reader(std::string_view text, const std::string &source) : text_(text), source_(source) {}

    std::vector<NamedSpectrum> read()
    {
        const Sections sections = split();
        return spectra(sections);
    }

private:
    [[noreturn]] void fail(std::size_t line, const std::string &reason) const
    {
        throw SpectrumReadError(source_, line, reason);
    }

    // Whitespace-separated words, a quoted string being one word; '#' starts
    // a comment outside quotes.
    std::vector<std::string> words(std::string_view line, std::size_t number) const
    {
        std::vector<std::string> result;
        std::size_t i = 0;
        while (i < line.size()) {
            const char c = line[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i;
            } else if (c == '#') {
                break;
            } else if (c == '"') {
                // A quoted string must close on its own line and has no escapes. An empty one
                // still yields a word, which keeps the columns of a data set in place.
                const auto close = line.find('"', i + 1);
                if (close == std::string_view::npos)
                    fail(number, "a quoted string is not closed");
                result.emplace_back(line.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                // A bare word also ends at # or a quote, so 1.5#x gives 1.5 and the rest is a
                // comment.
                const auto end = line.find_first_of(" \t\r\f\v#\"", i);
                result.emplace_back(line.substr(i, end == std::string_view::npos ? line.size() - i : end - i));
                i = end == std::string_view::npos ? line.size() : end;
            }
        }
        return result;
    }

    Sections split() const
    {
        // The parts are passed in this order without going back, so one format and one data
        // section are read.
        enum class Part { Identifier, Keywords, Format, Data, Done };
        Part part = Part::Identifier;
        Sections sections;
        const auto lines = splitLines(text_);
        std::size_t formatLine = 0;
        for (std::size_t index = 0; index < lines.size(); ++index) {
            const std::size_t number = index + 1;
            const auto line = words(lines[index], number);
            if (line.empty())
                continue;
            sections.lastLine = number;
            const std::string &first = line.front();
            switch (part) {
            // The digit test keeps a plain column of numbers from passing as a CGATS file whose
            // type is its first number.
            case Part::Identifier:
                // A bare file type (SPECT, CMF, CGATS.17 ...): nothing else on the line.
                if (line.size() != 1 || first.find_first_of("0123456789") == 0)
                    fail(number, "not a CGATS file: it does not start with a file type such as SPECT");
                part = Part::Keywords;
                break;
            case Part::Keywords:
                if (first == "BEGIN_DATA_FORMAT") {
                    // Remembered so that a format that is not closed is reported where it began,
                    // not at the end of the file.
                    formatLine = number;
                    part = takeUntil("END_DATA_FORMAT", line, 1, number, sections.fields) ? Part::Data : Part::Format;
                } else if (first == "BEGIN_DATA") {
                    fail(number, "BEGIN_DATA before any BEGIN_DATA_FORMAT");
                } else {
                    keepKeyword(line, number, sections);
                }
                break;
            case Part::Format:
                if (takeUntil("END_DATA_FORMAT", line, 0, number, sections.fields))
                    part = Part::Data;
                break;
            case Part::Data: {
                std::size_t from = 0;
                if (sections.dataLine == 0) {
                    if (first != "BEGIN_DATA") {
                        // Keywords may come between the format and the data.
                        keepKeyword(line, number, sections);
                        break;
                    }
                    sections.dataLine = number;
                    // Skips BEGIN_DATA itself; on later lines the values start at word 0.
                    from = 1;
                }
                if (takeUntil("END_DATA", line, from, number, sections.data))
                    part = Part::Done;
                break;
            }
            case Part::Done:
                break;
            }
            // The breaks above leave just the switch. Leaving the loop here means lines after
            // END_DATA are not even split into words, so an open quote there raises no error.
            if (part == Part::Done)
                break;
        }
        const std::size_t end = std::max<std::size_t>(sections.lastLine, 1);
        if (part == Part::Identifier)
            fail(end, "the file is empty");
        if (part == Part::Keywords)
            fail(end, "no BEGIN_DATA_FORMAT");
        if (part == Part::Format)
            fail(formatLine, "BEGIN_DATA_FORMAT without END_DATA_FORMAT");
        // Part::Data covers both waiting for BEGIN_DATA and reading values, and dataLine tells
        // which of the two was cut short.
        if (sections.dataLine == 0)
            fail(end, "no BEGIN_DATA");
        if (part != Part::Done)
            fail(sections.dataLine, "BEGIN_DATA without END_DATA");
        return sections;
    }

    // A missing keyword has no line of its own, so the message points at BEGIN_DATA, which split()
    // has made sure exists.
    double keywordNumber(const Sections &sections, const std::string &name) const
    {
        const auto found = sections.keywords.find(name);
        if (found == sections.keywords.end())
            fail(sections.dataLine, "no " + name + " keyword, so the wavelengths are not known");
        const auto value = parseNumber(found->second.value);
        if (!value)
            fail(found->second.line, name + " is not a number: \"" + found->second.value + "\"");
        return *value;
    }

    // An absent keyword gives nullopt and the caller decides whether that matters. The limit
    // applies to field and set counts too. It is tested before the cast, which is undefined for
    // values out of range, and nan fails the floor comparison because it does not equal itself.
    std::optional<std::size_t> keywordCount(const Sections &sections, const std::string &name) const
    {
        const auto found = sections.keywords.find(name);
        if (found == sections.keywords.end())
            return std::nullopt;
        const auto value = parseNumber(found->second.value);
        if (!value || *value < 0 || *value > mostBands || std::floor(*value) != *value)
            fail(found->second.line, name + " is not a count: \"" + found->second.value + "\"");
        return static_cast<std::size_t>(*value);
    }

    std::vector<NamedSpectrum> spectra(const Sections &sections) const
    {
        const double start = keywordNumber(sections, "SPECTRAL_START_NM");
        const double end = keywordNumber(sections, "SPECTRAL_END_NM");
        const auto bands = keywordCount(sections, "SPECTRAL_BANDS");
        if (!bands)
            fail(sections.dataLine, "no SPECTRAL_BANDS keyword, so the wavelengths are not known");
        // The step below divides by bands - 1, so one band would divide by zero.
        if (*bands < 2)
            fail(sections.keywords.at("SPECTRAL_BANDS").line, "fewer than two spectral bands");
        if (!(end > start))
            fail(sections.keywords.at("SPECTRAL_END_NM").line,
                 "SPECTRAL_END_NM is not above SPECTRAL_START_NM");

        // Columns of the SPEC_ fields in format order. Wavelengths are given out by this order; a
        // number in the field's name is not read, so the fields must run from the start wavelength
        // upwards.
        std::vector<std::size_t> spectral;
        std::optional<std::size_t> sampleId;
        for (std::size_t f = 0; f < sections.fields.size(); ++f) {
            const std::string &name = sections.fields[f].text;
            if (name.rfind("SPEC_", 0) == 0)
                spectral.push_back(f);
            else if (name == "SAMPLE_ID" || name == "SAMPLE_NAME")
                sampleId = sampleId.value_or(f);
        }
        const std::size_t formatLine = sections.fields.empty() ? sections.dataLine : sections.fields.front().line;
        if (spectral.size() != *bands)
            fail(formatLine, std::to_string(spectral.size()) + " SPEC_ fields but SPECTRAL_BANDS says "
                                 + std::to_string(*bands));
        if (const auto fields = keywordCount(sections, "NUMBER_OF_FIELDS"); fields && *fields != sections.fields.size())
            fail(sections.keywords.at("NUMBER_OF_FIELDS").line,
                 "NUMBER_OF_FIELDS says " + std::to_string(*fields) + " but the format has "
                     + std::to_string(sections.fields.size()));

        // At least 2 here, as there are as many SPEC_ fields as bands, so the remainder and
        // division below have a non-zero divisor.
        const std::size_t width = sections.fields.size();
        // Needs its own test: 0 values leave no remainder and would come out as an empty result.
        if (sections.data.empty())
            fail(sections.dataLine, "no data between BEGIN_DATA and END_DATA");
        // A set may span lines, so the total is what counts: with 4 fields, 12 values make 3 sets
        // and 13 are refused.
        if (sections.data.size() % width != 0)
            fail(sections.data.back().line, std::to_string(sections.data.size()) + " values do not make whole sets of "
                                                + std::to_string(width) + " fields");
        const std::size_t sets = sections.data.size() / width;
        if (const auto declared = keywordCount(sections, "NUMBER_OF_SETS"); declared && *declared != sets)
            fail(sections.keywords.at("NUMBER_OF_SETS").line,
                 "NUMBER_OF_SETS says " + std::to_string(*declared) + " but the data hold " + std::to_string(sets));

        std::vector<double> wavelengths(*bands);
        // Both ends are bands, so there is one interval fewer: 380 to 780 nm in 81 bands gives 400
        // / 80 = 5 nm. Multiplying from start keeps rounding errors from adding up along the axis.
        const double step = (end - start) / static_cast<double>(*bands - 1);
        for (std::size_t b = 0; b < *bands; ++b)
            wavelengths[b] = start + static_cast<double>(b) * step;

        const auto display = sections.keywords.find("DISPLAY");
        std::vector<NamedSpectrum> result;
        for (std::size_t set = 0; set < sets; ++set) {
            // The set's first value; with 4 fields, set 2 begins at index 8. The field columns
            // index from here.
            const Token *row = &sections.data[set * width];
            std::vector<double> values;
            values.reserve(*bands);
            for (const std::size_t f : spectral) {
                const auto value = parseNumber(row[f].text);
                if (!value)
                    fail(row[f].line, sections.fields[f].text + " is not a number: \"" + row[f].text + "\"");
                values.push_back(*value);
            }
            // DISPLAY is used for a lone set, since several sets would otherwise share one name.
            std::string name;
            if (sampleId)
                name = row[*sampleId].text;
            else if (display != sections.keywords.end() && sets == 1)
                name = display->second.value;
            else
                name = "set " + std::to_string(set + 1);
            try {
                // wavelengths is not moved because the next set needs it again, while values is
                // built anew for each set.
                result.push_back({std::move(name), Spectrum(wavelengths, std::move(values))});
            } catch (const InvalidSpectrum &invalid) {
                // InvalidSpectrum knows nothing of the file, so it is turned into a read error at
                // the line where the set starts.
                fail(row[0].line, invalid.what());
            }
        }
        return result;
    }

    std::string_view text_;
    const std::string &source_;
};

} // namespace

std::vector<NamedSpectrum> parseCgatsSpectra(std::string_view text, const std::string &source)
{
    return Reader(text, source).read();
}

std::vector<NamedSpectrum> readCgatsSpectra(const std::filesystem::path &path)
{
    // path.string() is a temporary that lives until the parse returns, as long as Reader refers to
    // it.
    return parseCgatsSpectra(readTextFile(path), path.string());
}

} // namespace dunel::spectrum
