// Feeds arbitrary entry text to the numeric reading and checks what must hold
// for any input. An OverflowError is an answer, not a finding; a crash, a
// sanitizer report, any other exception or a broken invariant is.
//
// Input: by default the bytes are UTF-8. A first byte of 0xFE (which UTF-8
// never contains) makes the rest raw UTF-16 code units, so unpaired
// surrogates, NULs and any other code point reach the reading unchanged.

#include "classic/numeric_reading.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using dunel::classic::OverflowError;

QString decode(const std::uint8_t *data, std::size_t size)
{
    if (size > 0 && data[0] == 0xFE) {
        std::vector<char16_t> units((size - 1) / 2);
        if (!units.empty())
            std::memcpy(units.data(), data + 1, units.size() * sizeof(char16_t));
        return QString(reinterpret_cast<const QChar *>(units.data()), static_cast<qsizetype>(units.size()));
    }
    return QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

[[noreturn]] void finding(const char *what, const QString &text)
{
    std::fprintf(stderr, "numeric_reading_fuzz: %s; input as UTF-8: \"%s\"\n", what, text.toUtf8().constData());
    std::abort();
}

std::optional<double> read(const QString &text)
{
    try {
        return dunel::classic::readNumber(text);
    } catch (const OverflowError &) {
        return std::nullopt;
    }
}

bool sameResult(const std::optional<double> &a, const std::optional<double> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (*a == *b && std::signbit(*a) == std::signbit(*b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = decode(data, size);
    const std::optional<double> value = read(text);

    // Blanks are ignored wherever they stand, so taking them out changes nothing.
    QString compacted = text;
    compacted.remove(u' ').remove(u'\t').remove(u'\n');
    if (!sameResult(value, read(compacted)))
        finding("removing blanks changed the reading", text);

    if (!value)
        return 0;
    const double v = *value;
    if (std::isnan(v))
        finding("readNumber returned NaN", text);

    if (std::isfinite(v) && std::fabs(v) < 2147483647.0) {
        std::int32_t whole = 0;
        try {
            whole = dunel::classic::toWholeInterval(v);
        } catch (const OverflowError &) {
            finding("toWholeInterval overflowed on a value inside the 32-bit range", text);
        }
        if (std::fabs(static_cast<double>(whole) - v) > 0.5)
            finding("toWholeInterval moved the value by more than 0.5", text);
    }

    std::int32_t whole = 0;
    try {
        whole = dunel::classic::toWholeInterval(v);
    } catch (const OverflowError &) {
        return 0;
    }
    try {
        const std::int16_t narrow = dunel::classic::toInt16(whole);
        if (narrow != whole)
            finding("toInt16 changed a value that fits", text);
    } catch (const OverflowError &) {
        if (whole >= -32768 && whole <= 32767)
            finding("toInt16 overflowed on a value that fits", text);
    }
    return 0;
}
