/*
 * Turns typed text into a double and narrows numbers to 32 or 16 bits, throwing OverflowError
 * where a plain cast would lose the value. Text is first compacted, then goes to the radix reader
 * after an &H or &O prefix, or else to a scan that measures the decimal prefix. Only that prefix
 * reaches the C library, so the scan alone decides what counts as a number. Apart from the locale
 * object made on first use, no state is kept between calls.
 */
#include "classic/numeric_reading.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace dunel::classic {
namespace {

// A carriage return is not skipped, so it ends the number.
bool isSkipped(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Entry text without the characters the reading ignores, as ASCII; anything
// outside ASCII becomes a character no number can continue with.
std::string compact(const QString &text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        if (isSkipped(c))
            continue;
        out.push_back(c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '\x01');
    }
    return out;
}

// Stops at the first character that is no digit of the radix: &O78 reads 7, and a bare &H reads 0.
double readRadix(const std::string &s, std::size_t pos, int radix)
{
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; pos < s.size(); ++pos) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[pos])));
        int d = -1;
        if (isDigit(c))
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        if (d < 0 || d >= radix)
            break;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        // Checked after each digit, so value is below 2^32 before the next multiplication and the
        // 64-bit total cannot wrap, however long the entry.
        if (value > 0xFFFF'FFFFu)
            throw OverflowError("Overflow: the number is wider than 32 bits");
        ++digits;
    }
    if (digits == 0)
        return 0.0;
    // The value picks the width, not the number of digits typed: &H8000 and &H00008000 both give
    // -32768, while &H10000 gives 65536.
    if (value <= 0xFFFFu)
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Length of the longest prefix of s[pos..] that forms a decimal number.
std::size_t decimalPrefix(const std::string &s, std::size_t pos)
{
    const std::size_t start = pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-'))
        ++pos;
    std::size_t mantissaDigits = 0;
    while (pos < s.size() && isDigit(s[pos])) {
        ++pos;
        ++mantissaDigits;
    }
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        while (pos < s.size() && isDigit(s[pos])) {
            ++pos;
            ++mantissaDigits;
        }
    }
    // A lone sign or point is no number, but ".5" and "5." are.
    if (mantissaDigits == 0)
        return 0;
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E' || s[pos] == 'd' || s[pos] == 'D')) {
        // Looks ahead with exp and moves pos only once a digit is found, so "2e+" keeps length 1.
        std::size_t exp = pos + 1;
        if (exp < s.size() && (s[exp] == '+' || s[exp] == '-'))
            ++exp;
        if (exp < s.size() && isDigit(s[exp])) {
            while (exp < s.size() && isDigit(s[exp]))
                ++exp;
            pos = exp;
        }
    }
    return pos - start;
}

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

double readNumber(const QString &text)
{
    const std::string s = compact(text);
    if (s.size() >= 2 && s[0] == '&') {
        const char prefix = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
        if (prefix == 'h')
            return readRadix(s, 2, 16);
        if (prefix == 'o')
            return readRadix(s, 2, 8);
    }
    const std::size_t length = decimalPrefix(s, 0);
    if (length == 0)
        return 0.0;
    std::string number = s.substr(0, length);
    // strtod knows no D exponent; "1d3" becomes "1e3" and reads 1000.
    for (char &c : number) {
        if (c == 'd' || c == 'D')
            c = 'e';
    }
    // strtod sets errno on a range error but does not clear it on success, so an older ERANGE
    // would linger.
    errno = 0;
    const double value = strtod_l(number.c_str(), nullptr, cLocale());
    // ERANGE can also mean underflow; testing for infinity lets tiny values through.
    if (errno == ERANGE && std::isinf(value))
        throw OverflowError("Overflow: " + number + " is beyond the range of a number");
    return value;
}

std::int32_t toWholeInterval(double value)
{
    // nearbyint follows the default rounding mode, round-to-nearest-even.
    const double rounded = std::nearbyint(value);
    // Written as a negated range so that NaN, which fails both comparisons, throws too. The test
    // follows the rounding: 2147483647.5 becomes 2147483648 and throws.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        throw OverflowError("Overflow: " + QString::number(value, 'g', 17).toStdString()
                            + " is outside the signed 32-bit range");
    return static_cast<std::int32_t>(rounded);
}

std::int16_t toInt16(std::int64_t value)
{
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        throw OverflowError("Overflow: " + std::to_string(value) + " does not fit in 16 bits");
    return static_cast<std::int16_t>(value);
}

} // namespace dunel::classic
