/*
 * Pins down how typed text becomes a number and how numbers are narrowed to 32 and 16 bits. Text
 * that is not numeric reads as 0 or as its numeric start, while a value too large for its type
 * throws OverflowError.
 */
#include "classic/numeric_reading.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using dunel::classic::OverflowError;
using dunel::classic::readNumber;
using dunel::classic::toInt16;
using dunel::classic::toWholeInterval;

namespace {

struct Reading {
    const char16_t *text;
    double expected;
};

TEST(NumericReading, ReadsTheLongestNumericPrefix)
{
    // Blanks are skipped even between digits, and an incomplete exponent is dropped: "1e+2x" gives
    // 100 but "1e+" gives 1. Hexadecimal that fits 16 bits is signed there, so &HFFFF is -1, while
    // &H10000 needs more bits and is 65536. In "&O18" the 8 is no octal digit, which leaves 1.
    const Reading cases[] = {
        {u"100", 100},       {u" 100", 100},        {u"1 0 0", 100},     {u"\t1\n5 ", 15},
        {u"12.5ms", 12.5},   {u"12ms", 12},         {u"1,5", 1},         {u"-3", -3},
        {u"+7", 7},          {u"- 3", -3},          {u"", 0},            {u"   ", 0},
        {u"abc", 0},         {u"ms12", 0},          {u".5", 0.5},        {u"5.", 5},
        {u".", 0},           {u"-", 0},             {u"1.2.3", 1.2},     {u"1e3", 1000},
        {u"1E3", 1000},      {u"2.5e-1", 0.25},     {u"1e+2x", 100},     {u"1d2", 100},
        {u"1D2", 100},       {u"1e", 1},            {u"1e+", 1},         {u"1ex", 1},
        {u"&H64", 100},      {u"&h64", 100},        {u"&HfF", 255},      {u"&O17", 15},
        {u"&o17", 15},       {u"&O18", 1},          {u"&H", 0},          {u"&", 0},
        {u"&HG1", 0},        {u"&HFFFF", -1},       {u"&H8000", -32768}, {u"&H10000", 65536},
        {u"&HFFFFFFFF", -1}, {u"&H7FFFFFFF", 2147483647},                 {u"-&H10", 0},
        {u"& H 6 4", 100},   {u"1e-400", 0},        {u"７", 0},          {u"1７", 1},
        {u"0.1", 0.1},       {u"7.5fps", 7.5},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(readNumber(text), c.expected) << '"' << text.toStdString() << '"';
    }
}

TEST(NumericReading, DecimalPointIgnoresTheLocale)
{
    // A default-constructed QLocale is the current default, so this keeps what has to be put back
    // for later tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(readNumber(QStringLiteral("12.5")), 12.5);
    EXPECT_EQ(readNumber(QStringLiteral("12,5")), 12);
    QLocale::setDefault(saved);
}

TEST(NumericReading, ValuesBeyondTheirRangeOverflow)
{
    // The last two need 33 bits, one more than fits. A number too small, such as 1e-400 above,
    // becomes 0 and does not throw.
    for (const char *text : {"1e400", "-1e400", "&H100000000", "&O77777777777"})
        EXPECT_THROW(readNumber(QString::fromLatin1(text)), OverflowError) << text;
    EXPECT_EQ(readNumber(QStringLiteral("1e308")), 1e308);
}

TEST(WholeInterval, RoundsHalfToEvenWithinThe32BitRange)
{
    // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The range applies after
    // rounding: -2147483648.5 rounds to the minimum and passes.
    const std::pair<double, std::int32_t> cases[] = {
        {2.5, 2},         {3.5, 4},          {-0.5, 0},          {100.5, 100},
        {101.5, 102},     {12.4, 12},        {12.6, 13},         {-2.5, -2},
        {-1.5, -2},       {0, 0},            {2147483647.0, 2147483647},
        {2147483647.4, 2147483647},          {-2147483648.0, -2147483647 - 1},
        {-2147483648.5, -2147483647 - 1},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(toWholeInterval(value), expected) << value;
}

TEST(WholeInterval, OutOfRangeOverflows)
{
    // 2147483647.5 rounds up to 2147483648 and no longer fits. NaN compares false with everything,
    // so a check for values beyond the limits alone would let it through.
    for (double value : {2147483647.5, 2147483648.0, -2147483649.0, 1e20, -1e20,
                         std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(toWholeInterval(value), OverflowError) << value;
}

TEST(Int16Narrowing, KeepsTheRangeAndRefusesTheRest)
{
    EXPECT_EQ(toInt16(32767), 32767);
    EXPECT_EQ(toInt16(-32768), -32768);
    EXPECT_THROW(toInt16(32768), OverflowError);
    EXPECT_THROW(toInt16(-32769), OverflowError);
}

} // namespace
