/*
 * Reads a JCAMP-DX text of one block into a SpectrumFile. Reader::read splits the text into
 * labelled records, then settles the laser, because a Raman shift axis cannot be converted without
 * it, then gathers metadata and units, and comes to the points last. These are either the Ys of
 * ##XYDATA, plain or compressed, which tokens() and readYs() decode, or the plain pairs of
 * ##XYPOINTS. points() picks the data record before anything that relies on it runs, and leaves
 * wavelengths in nm in rising order. Failures are thrown as SpectrumReadError with the source and
 * a line counted from 1.
 */
#include "spectrum/jcamp_spectrum.h"

#include "spectrum/raman_shift.h"
#include "spectrum/read_error.h"
#include "spectrum/text_input.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>

namespace dunel::spectrum {

namespace {

// A double, as it is compared with repeat counts that are still doubles.
constexpr double mostPoints = 1e7;

// One "##LABEL=value" with the lines that follow it. label is for look-ups, written for messages
// and metadata names. The views in data point into the text being read, without comments and outer
// blanks, each with its line number.
struct Record {
    std::string label; // normalised
    std::string written; // as in the file, without "##"
    std::string value;
    std::size_t line;
    std::vector<std::pair<std::string_view, std::size_t>> data; // lines after the label line
};

// Makes spellings of one label equal: "X-Units" and "XUNITS" both give "XUNITS". Values go through
// it as well, so "1/CM" has to be compared as "1CM".
std::string normalisedLabel(std::string_view label)
{
    std::string out;
    for (const char c : label) {
        if (c != ' ' && c != '-' && c != '/' && c != '_' && c != '\t')
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string_view withoutComment(std::string_view line)
{
    const auto comment = line.find("$$");
    return comment == std::string_view::npos ? line : line.substr(0, comment);
}

// Serves for one read(). It keeps a view of the text and a reference to the source name, so both
// must outlive it.
class Reader {
public:
    Reader(std::string_view text, const std::string &source) : text_(text), source_(source) {}

    SpectrumFile read()
    {
        // The order counts: split() fills the records that find() searches, and laser_ must be set
        // before points() converts any X.
        split();
        SpectrumFile file;
        laser_ = laserWavelength();
        file.laserNm = laser_;
        for (const auto &record : records_) {
            // Labels that start with '$' are the private ones of the format and become metadata
            // without the '$'. The laser's is left out once it has given laserNm, but stays as
            // metadata when its value could not be used.
            if (record.label.rfind('$', 0) == 0 && !(laser_ && record.label == laserLabel))
                file.metadata.emplace_back(std::string(trimmed(record.written.substr(1))), record.value);
        }
        if (const auto *units = find("YUNITS"))
            file.units = units->value;
        std::vector<double> nm, values;
        points(nm, values);
        try {
            file.spectrum = Spectrum(std::move(nm), std::move(values));
        } catch (const InvalidSpectrum &invalid) {
            // dataRecord_ is not null here, as points() throws when it finds no data.
            fail(dataRecord_->line, invalid.what());
        }
        return file;
    }

private:
    // In the form normalisedLabel gives, without the blank, since find() compares exactly.
    static constexpr const char *laserLabel = "$LASERWAVELENGTH";

    // Both labels must agree: 1/CM in a file of another data type is an absolute wavenumber, not a
    // shift, and toNm converts it differently.
    bool ramanShiftAxis() const
    {
        const auto *type = find("DATATYPE");
        const auto *units = find("XUNITS");
        return type && units && normalisedLabel(type->value) == "RAMANSPECTRUM" && normalisedLabel(units->value) == "1CM";
    }

    // ##$LASER WAVELENGTH in nm ("532.1" or "532.1 nm"); a Raman shift axis
    // cannot be read without it.
    std::optional<double> laserWavelength() const
    {
        const auto *record = find(laserLabel);
        std::optional<double> nm;
        if (record) {
            // Drops a unit at the end in upper or lower case, then the blank before it. The length
            // test keeps the subtraction from wrapping below zero and leaves a bare "nm" to fail
            // as a number.
            std::string_view text = trimmed(record->value);
            if (text.size() > 2 && normalisedLabel(text.substr(text.size() - 2)) == "NM")
                text = trimmed(text.substr(0, text.size() - 2));
            nm = parseNumber(text);
            if (nm && !isLaserWavelength(*nm))
                nm.reset();
        }
        // Without a shift axis, a missing or unusable laser is no error and the file just has
        // none. With one it ends the reading, so *laser_ can be used freely in toNm.
        // find("XUNITS") cannot be null here, because ramanShiftAxis() has just found it.
        if (ramanShiftAxis() && !nm)
            fail(record ? record->line : find("XUNITS")->line,
                 record ? "##$LASER WAVELENGTH=" + record->value.substr(0, 40) + " is not a laser's wavelength in nm"
                        : std::string("a Raman spectrum in 1/CM without ##$LASER WAVELENGTH: its shifts have no wavelength"));
        return nm;
    }

    [[noreturn]] void fail(std::size_t line, const std::string &reason) const
    {
        throw SpectrumReadError(source_, line, reason);
    }

    // The first record with the label wins. The pointer stays valid once split() is done, since
    // records_ does not grow after that.
    const Record *find(const std::string &label) const
    {
        for (const auto &record : records_) {
            if (record.label == label)
                return &record;
        }
        return nullptr;
    }

    // Goes through the lines once and stops after ##END, so whatever follows it is not looked at.
    // The checks on the whole file come after the loop, that for no records first because front()
    // needs one.
    void split()
    {
        const auto lines = splitLines(text_);
        bool ended = false;
        std::size_t titles = 0;
        for (std::size_t index = 0; index < lines.size() && !ended; ++index) {
            const std::size_t number = index + 1;
            // Comments go first, so a "##" behind "$$" starts no record and a line that is all
            // comment counts as empty.
            const std::string_view line = withoutComment(lines[index]);
            const std::string_view start = trimmed(line);
            if (start.rfind("##", 0) == 0) {
                const auto equals = start.find('=');
                if (equals == std::string_view::npos)
                    fail(number, "a label without '='");
                // start begins with "##", so the label runs from 2 up to the first '='. In
                // "##XFACTOR=0.5" that sign is at 9 and the label has 7 characters. Later '='
                // signs stay in the value.
                Record record{normalisedLabel(start.substr(2, equals - 2)), std::string(trimmed(start.substr(2, equals - 2))),
                              std::string(trimmed(start.substr(equals + 1))), number, {}};
                if (record.label == "END")
                    ended = true;
                if (record.label == "TITLE" && ++titles > 1)
                    fail(number, "a second ##TITLE: files of several blocks are not read");
                records_.push_back(std::move(record));
            } else if (!start.empty()) {
                if (records_.empty())
                    fail(number, "not a JCAMP-DX file: it does not start with a ## label");
                // A line without "##" belongs to the record before it. These lines are used for
                // the data record alone; the value of a record is what stands on its label line.
                records_.back().data.emplace_back(start, number);
            }
        }
        const std::size_t last = std::max<std::size_t>(lines.size(), 1);
        if (records_.empty())
            fail(last, "the file is empty");
        if (records_.front().label != "TITLE")
            fail(records_.front().line, "not a JCAMP-DX file: the first label is not ##TITLE");
        if (!ended)
            fail(last, "no ##END= label: the file is cut short");
        if (const auto *type = find("DATATYPE"); type && normalisedLabel(type->value) == "LINK")
            fail(type->line, "linked blocks are not read");
    }

    // A missing label gives nullopt, a label whose value is no number throws. A default from
    // value_or therefore replaces what is absent, not what is wrong.
    std::optional<double> number(const std::string &label) const
    {
        const auto *record = find(label);
        if (!record)
            return std::nullopt;
        const auto value = parseNumber(trimmed(record->value));
        if (!value)
            fail(record->line, "##" + record->written + " is not a number: \"" + record->value.substr(0, 40) + "\"");
        return value;
    }

    // Reports at the data record, so it may be called only once points() has set dataRecord_.
    double required(const std::string &label) const
    {
        const auto value = number(label);
        if (!value)
            fail(dataRecord_->line, "no ##" + label + " for the data");
        return *value;
    }

    // Wavelength in nm from the file's X unit.
    double toNm(double x, std::size_t line) const
    {
        const auto *units = find("XUNITS");
        // A file without XUNITS is read as nanometres.
        const std::string unit = units ? normalisedLabel(units->value) : "NANOMETERS";
        if (unit == "NANOMETERS" || unit == "NM")
            return x;
        if (unit == "MICROMETERS" || unit == "UM")
            return x * 1e3;
        if (unit == "METERS" || unit == "M")
            return x * 1e9;
        if (unit == "ANGSTROMS" || unit == "ANGSTROM")
            return x / 10;
        // Must stand before the plain 1/CM case, which would take a shift for an absolute
        // wavenumber.
        if (unit == "1CM" && ramanShiftAxis()) {
            // The scattered light has the laser's vacuum wavenumber less the shift, and that must
            // stay above zero. For 532 nm in air the limit is about 18792 cm-1. Zero and negative
            // shifts pass this test.
            if (!(x < 1e7 / airToVacuum(*laser_)))
                fail(line, "a Raman shift beyond the laser's own wavenumber");
            return wavelengthOfShift(*laser_, x);
        }
        if (unit == "1CM") {
            if (!(x > 0))
                fail(line, "a wavenumber that is not positive");
            // A centimetre has 1e7 nm, so 20000 cm-1 gives 500 nm. The test above keeps zero out
            // of the division.
            return 1e7 / x;
        }
        // units is not null here: without the record the unit was NANOMETERS and has returned
        // already.
        fail(units->line, "##XUNITS=" + units->value + " is not a wavelength or wavenumber unit dunel reads");
    }

    void points(std::vector<double> &nm, std::vector<double> &values)
    {
        // ##XYDATA is preferred; ##XYPOINTS is looked for when there is none.
        dataRecord_ = find("XYDATA");
        const bool pairs = dataRecord_ == nullptr;
        if (pairs)
            dataRecord_ = find("XYPOINTS");
        if (!dataRecord_)
            fail(records_.back().line, "no ##XYDATA or ##XYPOINTS");
        const double xFactor = number("XFACTOR").value_or(1);
        const double yFactor = number("YFACTOR").value_or(1);
        std::vector<double> x;
        std::vector<std::size_t> lines;
        if (pairs) {
            // Normalising drops blanks and case, so "(xy .. xy)" is accepted too.
            if (normalisedLabel(dataRecord_->value) != "(XY..XY)")
                fail(dataRecord_->line, "##XYPOINTS=" + dataRecord_->value + " is not (XY..XY)");
            readPairs(x, values, lines);
            for (double &v : x)
                v *= xFactor;
        } else {
            if (normalisedLabel(dataRecord_->value) != "(X++(Y..Y))")
                fail(dataRecord_->line, "##XYDATA=" + dataRecord_->value + " is not (X++(Y..Y))");
            readYs(values, lines);
            const double firstX = required("FIRSTX");
            const double lastX = required("LASTX");
            const std::size_t count = values.size();
            // Compares the declared count with the values after decompression, which catches lost
            // lines and damaged repeats before the X axis is spread over a wrong number of points.
            if (const auto declared = number("NPOINTS"); declared && *declared != static_cast<double>(count))
                fail(find("NPOINTS")->line, "##NPOINTS says " + find("NPOINTS")->value + " but the data hold "
                                                + std::to_string(count));
            // Must precede the loop below, which divides by count - 1.
            if (count < 2)
                fail(dataRecord_->line, "a spectrum needs at least two points, this has " + std::to_string(count));
            // Spreads X evenly from FIRSTX to LASTX: 400 to 410 over 11 values puts i = 3 at 403.
            // The X at the head of a data line is not used, and neither is XFACTOR, as the two
            // ends are taken as they stand.
            for (std::size_t i = 0; i < count; ++i)
                x.push_back(firstX + (lastX - firstX) * static_cast<double>(i) / static_cast<double>(count - 1));
        }
        // Scaling comes after decoding, since differences and Y checks are in the file's unscaled
        // numbers.
        for (double &v : values)
            v *= yFactor;
        // lines runs in step with x, so an X that cannot be converted is reported at the line its
        // point came from.
        for (std::size_t i = 0; i < x.size(); ++i)
            nm.push_back(toNm(x[i], lines[i]));
        // Rising wavenumbers give falling wavelengths, and a file may also run from a high X to a
        // low one. Values turn with their wavelengths; lines is no longer needed.
        if (nm.size() >= 2 && nm.front() > nm.back()) {
            std::reverse(nm.begin(), nm.end());
            std::reverse(values.begin(), values.end());
        }
    }

    // Separators become blanks and the words are taken two by two: "400,1.5; 401,1.6" gives four
    // words and two points. A pair may not run over the end of a line. The words are views into
    // flat, which lives as long as they do.
    void readPairs(std::vector<double> &x, std::vector<double> &y, std::vector<std::size_t> &lines) const
    {
        for (const auto &[line, number] : dataRecord_->data) {
            std::string flat(line);
            std::replace_if(flat.begin(), flat.end(), [](char c) { return c == ',' || c == ';' || c == '\t'; }, ' ');
            std::vector<std::string_view> words;
            std::string_view rest = flat;
            // trimmed takes off the run of blanks left in front of the next word, so several
            // separators in a row count as one.
            while (!(rest = trimmed(rest)).empty()) {
                const auto end = rest.find(' ');
                words.push_back(rest.substr(0, end));
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
            }
            if (words.size() % 2 != 0)
                fail(number, "an X without its Y");
            for (std::size_t w = 0; w < words.size(); w += 2) {
                const auto a = parseNumber(words[w]);
                const auto b = parseNumber(words[w + 1]);
                if (!a || !b)
                    fail(number, "not a number: \"" + std::string(!a ? words[w] : words[w + 1]).substr(0, 40) + "\"");
                x.push_back(*a);
                y.push_back(*b);
                lines.push_back(number);
                if (static_cast<double>(x.size()) > mostPoints)
                    fail(number, "more points than a spectrum can have");
            }
        }
    }

    // Defined further down, after Token and tokens(), which it needs.
    void readYs(std::vector<double> &y, std::vector<std::size_t> &lines) const;

    std::string_view text_;
    const std::string &source_;
    std::vector<Record> records_;
    const Record *dataRecord_ = nullptr;
    std::optional<double> laser_;
};

// Absolute is a number in its own right, plain or with its first digit as a letter (SQZ).
// Difference is to be added to the value before it (DIF), and Repeat counts how often the last
// entry stands in all (DUP).
enum class Kind { Absolute, Difference, Repeat };

struct Token {
    Kind kind;
    double value; // a count for Repeat
};

// One line of X++(Y..Y) in AFFN or ASDF, as tokens.
std::optional<std::vector<Token>> tokens(std::string_view line)
{
    // 'E' is SQZ's 5 on a compressed line and an exponent on a plain one; a
    // line is compressed when it has any other compression character.
    const bool compressed = std::any_of(line.begin(), line.end(), [](char c) {
        return c == '@' || c == '%' || (std::isalpha(static_cast<unsigned char>(c)) && c != 'E' && c != 'e');
    });
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == ',' || c == ';' || c == '\t') {
            ++i;
            continue;
        }
        Kind kind = Kind::Absolute;
        std::string digits;
        bool plain = false;
        // A sign starts a new number even without a blank: "12-5" is 12 and -5, because the loop
        // below stops at a sign that follows no exponent. Exponents are allowed on plain lines
        // alone.
        if (c == '+' || c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
            digits += c;
            plain = !compressed;
        } else if (c == '@' || (c >= 'A' && c <= 'I')) {
            // The letter is a first digit with its sign: 'B' is 2, so "B34" is 234, and in the
            // branch below "b34" is -234.
            digits = c == '@' ? "0" : std::string(1, static_cast<char>('1' + (c - 'A')));
        } else if (c >= 'a' && c <= 'i') {
            digits = "-" + std::string(1, static_cast<char>('1' + (c - 'a')));
        } else if (c == '%' || (c >= 'J' && c <= 'R')) {
            kind = Kind::Difference;
            // The same scheme for differences: "K2" adds 22, and in the next branch "k2" takes 22
            // away. '%' is a difference of zero.
            digits = c == '%' ? "0" : std::string(1, static_cast<char>('1' + (c - 'J')));
        } else if (c >= 'j' && c <= 'r') {
            kind = Kind::Difference;
            digits = "-" + std::string(1, static_cast<char>('1' + (c - 'j')));
        } else if ((c >= 'S' && c <= 'Z') || c == 's') {
            kind = Kind::Repeat;
            // 'S' to 'Z' are 1 to 8 and 's' is 9; more digits may follow, so "T5" is a count of
            // 25.
            digits = c == 's' ? "9" : std::string(1, static_cast<char>('1' + (c - 'S')));
        } else {
            return std::nullopt;
        }
        ++i;
        // The rest of the number: digits, a decimal point, an exponent.
        while (i < line.size()) {
            const char d = line[i];
            // Keeps the '-' of "1.5E-3" in the number. The test looks at the last character taken,
            // which is an 'E' just after an exponent has begun.
            const bool exponentSign = (d == '+' || d == '-') && !digits.empty()
                && (digits.back() == 'E' || digits.back() == 'e');
            const bool exponent = plain && (d == 'E' || d == 'e');
            // On a compressed line plain is false, so an 'E' ends the number and begins the next:
            // "A5E2" is 15 and 52.
            if (std::isdigit(static_cast<unsigned char>(d)) || d == '.' || exponent || (plain && exponentSign)) {
                digits += d;
                ++i;
            } else {
                break;
            }
        }
        const auto value = parseNumber(digits);
        if (!value)
            return std::nullopt;
        out.push_back({kind, *value});
    }
    return out;
}

// Decodes line by line into row and then appends it to y. In "400B0JT", 400 is the X, B0 is 20, J
// adds 1 for 21, and T, a count of 2, applies that step once more for 22, so the row is 20, 21,
// 22. As it ends in a difference, the next line must give 22 as its first Y.
void Reader::readYs(std::vector<double> &y, std::vector<std::size_t> &lines) const
{
    bool lastWasDifference = false;
    for (const auto &[line, number] : dataRecord_->data) {
        const auto found = tokens(line);
        if (!found)
            fail(number, "not a number in X++(Y..Y): \"" + std::string(line.substr(0, 40)) + "\"");
        if (found->empty())
            continue;
        // The X is required but its value is not used; the loop below starts at the token after
        // it.
        if (found->front().kind != Kind::Absolute)
            fail(number, "a line of X++(Y..Y) does not start with its X");
        std::vector<double> row;
        Token previous{Kind::Absolute, 0};
        bool endsInDifference = false;
        for (std::size_t t = 1; t < found->size(); ++t) {
            const Token &token = (*found)[t];
            switch (token.kind) {
            case Kind::Absolute:
                row.push_back(token.value);
                previous = token;
                endsInDifference = false;
                break;
            case Kind::Difference:
                if (row.empty())
                    fail(number, "a difference with no value before it");
                row.push_back(row.back() + token.value);
                previous = token;
                endsInDifference = true;
                break;
            // Leaves previous and endsInDifference alone, so a repeated difference still counts as
            // ending in one and calls for the check on the next line.
            case Kind::Repeat:
                // The limit is tested before the cast, since a double beyond the range of int must
                // not be converted, and before any values are added.
                if (row.empty() || token.value < 1 || token.value > mostPoints)
                    fail(number, "a repeat with nothing to repeat");
                // The count includes the entry already in row, so k starts at 1: 'S' adds nothing
                // and 'T' adds one. A repeated difference goes on climbing, a repeated value stays
                // the same.
                for (int k = 1; k < static_cast<int>(token.value); ++k)
                    row.push_back(previous.kind == Kind::Difference ? row.back() + previous.value : row.back());
                break;
            }
        }
        // After a line that ends in a difference, the next line starts by
        // repeating its last Y as a check.
        if (lastWasDifference && !row.empty() && !y.empty()) {
            // The tolerance grows with the value: 1e-9 up to a size of 1, and 0.005 at 5000000. It
            // absorbs the rounding of summed differences.
            if (std::abs(row.front() - y.back()) > 1e-9 * std::max(1.0, std::abs(y.back())))
                fail(number, "the Y check does not match the previous line's last value");
            // The check is the previous line's last point again and must not be counted twice. A
            // line that holds just its X and the check adds no points.
            row.erase(row.begin());
        }
        lastWasDifference = endsInDifference;
        // One line number for each Y, as points() looks up lines[i] for the X with the same index.
        for (const double v : row) {
            y.push_back(v);
            lines.push_back(number);
        }
        if (static_cast<double>(y.size()) > mostPoints)
            fail(number, "more points than a spectrum can have");
    }
}

} // namespace

// The Reader lives for this one expression, within the lifetime of text and source; the result
// holds its own strings and numbers, not views.
SpectrumFile parseJcampSpectrum(std::string_view text, const std::string &source)
{
    return Reader(text, source).read();
}

} // namespace dunel::spectrum
