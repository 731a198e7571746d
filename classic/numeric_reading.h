#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace dunel::classic {

// A number that does not fit where it has to go. The message is for the user.
class OverflowError : public std::overflow_error {
public:
    using std::overflow_error::overflow_error;
};

// Reads the number an entry starts with, leniently, as users type it:
// - blanks, tabs and line feeds are ignored wherever they stand ("1 5" is 15);
// - the longest prefix of the form [sign] digits [. digits] [exponent] counts,
//   the rest is ignored ("12ms" is 12, "1,5" is 1); no number at all is 0;
// - the decimal separator is the point, whatever the locale;
// - the exponent letter is E or D, in either case; an exponent without digits
//   is not part of the number ("1e" is 1);
// - &H (hex) and &O (octal), letters in either case, replace the decimal form
//   and take no sign. A value up to 16 bits is a signed 16-bit pattern
//   (&HFFFF is -1), up to 32 bits a signed 32-bit pattern (&HFFFFFFFF is -1);
//   more is an overflow;
// - only ASCII digits count; a decimal number beyond the range of a double is
//   an overflow, one too small for it reads 0.
// Throws OverflowError.
double readNumber(const QString &text);

// Rounds to the nearest integer, ties to even (2.5 gives 2, -0.5 gives 0).
// Throws OverflowError outside the signed 32-bit range.
std::int32_t toWholeInterval(double value);

// Narrows a count to 16 bits. Throws OverflowError when it does not fit.
std::int16_t toInt16(std::int64_t value);

} // namespace dunel::classic
