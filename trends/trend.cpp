/*
 * Parses a trend written as KIND:ARGUMENT into a Trend, or into one line of text saying why it
 * cannot be read. The helpers nest: the whole text is split at the colon, then a range at its
 * dash, then each end is checked as a number. Whichever step fails throws, and parseTrend turns
 * that into the error, so callers see no Refused exception.
 */
#include "trends/trend.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace dunel::trends {
namespace {

struct Refused : std::runtime_error {
    explicit Refused(const QString &why)
        : std::runtime_error(why.toStdString())
    {
    }
};

struct KindName {
    const char *name;
    Trend::Kind kind;
};

// A new kind needs a row here, and the lists in read's message and in trendGrammar are kept in
// step by hand.
constexpr std::array<KindName, 7> kinds{{
    {"peak", Trend::Kind::Peak},
    {"fwhm", Trend::Kind::Fwhm},
    {"centroid", Trend::Kind::Centroid},
    {"integral", Trend::Kind::Integral},
    {"value", Trend::Kind::Value},
    {"absorbance", Trend::Kind::Absorbance},
    {"ratio", Trend::Kind::Ratio},
}};

// No sign and no exponent: a range's '-' stays unambiguous, and no typo
// becomes inf or nan.
double number(const QString &text)
{
    // Accepts "5", "5." and ".5", but not "-5", "1e3" or an empty text. The conversion is still
    // checked afterwards, as a long enough run of digits overflows a double.
    static const QRegularExpression decimal(QStringLiteral("^([0-9]+([.][0-9]*)?|[.][0-9]+)$"));
    bool ok = decimal.match(text).hasMatch();
    const double value = ok ? text.toDouble(&ok) : 0;
    if (!ok)
        throw Refused(QStringLiteral("'%1' is not a number").arg(text));
    return value;
}

Span span(const QString &text)
{
    // "400-500" gives two parts, while "-5-10" gives three and is refused.
    const QStringList ends = text.split(QLatin1Char('-'));
    if (ends.size() != 2)
        throw Refused(QStringLiteral("'%1' is not a range FROM-TO").arg(text));
    const Span read{number(ends[0]), number(ends[1])};
    // Equal ends are refused too, so a span has a width above zero.
    if (!(read.from < read.to))
        throw Refused(QStringLiteral("the range %1 does not run upwards").arg(text));
    return read;
}

Trend read(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        throw Refused(QStringLiteral("'%1' is not KIND:RANGE or KIND:POSITION").arg(text));
    const QString name = text.left(colon);
    const QString argument = text.mid(colon + 1);
    Trend trend;
    trend.text = text;
    // The match is exact and case-sensitive: "Peak:400-500" is refused, as is a space before the
    // colon.
    const auto found = std::find_if(kinds.begin(), kinds.end(),
                                    [&](const KindName &k) { return name == QLatin1String(k.name); });
    if (found == kinds.end())
        throw Refused(QStringLiteral("'%1' is not a kind of trend (peak, fwhm, centroid, integral, value, "
                                     "absorbance, ratio)")
                          .arg(name));
    trend.kind = found->kind;
    switch (trend.kind) {
    case Trend::Kind::Value:
    case Trend::Kind::Absorbance:
        trend.at = number(argument);
        break;
    case Trend::Kind::Ratio: {
        const QStringList parts = argument.split(QLatin1Char('/'));
        if (parts.size() != 2)
            throw Refused(QStringLiteral("ratio needs two ranges, as ratio:A-B/C-D"));
        trend.span = span(parts[0]);
        trend.other = span(parts[1]);
        break;
    }
    // Peak, Fwhm, Centroid and Integral take one range. A new kind with another form of argument
    // needs its own case, or it would be read as a range.
    default:
        trend.span = span(argument);
    }
    return trend;
}

} // namespace

TrendParse parseTrend(const QString &text)
{
    const QString trimmed = text.trimmed();
    try {
        return {read(trimmed), {}};
    } catch (const Refused &refused) {
        // Both texts go into one arg call, so a "%2" typed by the user is not taken for a
        // placeholder.
        return {std::nullopt, QStringLiteral("trend '%1': %2").arg(trimmed, QString::fromStdString(refused.what()))};
    }
}

QString trendGrammar()
{
    return QStringLiteral(
        "  peak:A-B          centre of the highest peak between A and B\n"
        "  fwhm:A-B          its full width at half maximum\n"
        "  centroid:A-B      centre of mass of the profile between A and B\n"
        "  integral:A-B      area under the profile between A and B\n"
        "  value:X           the profile at X\n"
        "  absorbance:X      -log10 of the transmittance at X (needs a reference)\n"
        "  ratio:A-B/C-D     integral over A-B divided by integral over C-D\n"
        "  A, B, C, D, X: nm on a wavelength calibration, columns without one\n");
}

} // namespace dunel::trends
