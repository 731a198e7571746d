/*
 * Converts between 8-bit camera codes and linear signal for four kinds of tone curve, and turns
 * curves into and out of their short names. linearise and encode clamp their input first, then
 * pick the formula by kind; measured curves go through the two interpolation helpers, which rely
 * on well-formed knots. checkToneCurve establishes that form, but neither conversion calls it, so
 * a curve assembled by hand must be checked before use.
 */
#include "radiometry/tone_curve.h"

#include "radiometry/radiometry_error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace dunel::radiometry {
namespace {

constexpr double lowestGamma = 0.2, highestGamma = 5;

// Linear between the neighbouring knots, the end segments' slopes beyond.
double interpolate(const std::vector<double> &x, const std::vector<double> &y, double at)
{
    // Leaving both end knots out of the search keeps i within 1 to size - 1, so x[i - 1] and x[i]
    // exist for any at. With x = {0, 100, 255}, at = 50 gives i = 1 and at = 300 gives i = 2,
    // whose segment is then extended. Needs at least two knots.
    const auto upper = std::upper_bound(x.begin() + 1, x.end() - 1, at);
    const auto i = static_cast<std::size_t>(upper - x.begin());
    const double span = x[i] - x[i - 1];
    return y[i - 1] + (at - x[i - 1]) * (y[i] - y[i - 1]) / span;
}

// The inverse on non-decreasing y: the first x where y reaches the value.
double interpolateInverse(const std::vector<double> &x, const std::vector<double> &y, double at)
{
    const auto upper = std::upper_bound(y.begin(), y.end(), at);
    if (upper == y.begin())
        return x.front();
    if (upper == y.end())
        return x.back();
    const auto i = static_cast<std::size_t>(upper - y.begin());
    // Never zero: upper is the first y strictly above at, so y[i - 1] <= at < y[i] even where
    // neighbouring knots share a signal.
    const double rise = y[i] - y[i - 1];
    return x[i - 1] + (at - y[i - 1]) * (x[i] - x[i - 1]) / rise;
}

} // namespace

double ToneCurve::linearise(double code) const
{
    const double v = std::clamp(code / fullScaleCode, 0.0, 1.0);
    switch (kind) {
    case Kind::Linear:
        return v;
    case Kind::Srgb:
        // The straight part covers whole codes up to 10, since 0.04045 * 255 is about 10.3; code
        // 128 takes the power branch and gives about 0.216.
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    case Kind::Power:
        return std::pow(v, gamma);
    case Kind::Measured:
        // The end slopes can lead below 0 or above 1 for codes outside the knots, hence the second
        // clamp.
        return std::clamp(interpolate(codes, linear, v * fullScaleCode), 0.0, 1.0);
    }
    return v;
}

double ToneCurve::encode(double signal) const
{
    const double s = std::clamp(signal, 0.0, 1.0);
    switch (kind) {
    case Kind::Linear:
        return s * fullScaleCode;
    case Kind::Srgb:
        return fullScaleCode * (s <= 0.0031308 ? 12.92 * s : 1.055 * std::pow(s, 1 / 2.4) - 0.055);
    case Kind::Power:
        return fullScaleCode * std::pow(s, 1 / gamma);
    case Kind::Measured:
        return std::clamp(interpolateInverse(codes, linear, s), 0.0, fullScaleCode);
    }
    return s * fullScaleCode;
}

void checkToneCurve(const ToneCurve &curve)
{
    if (curve.kind == ToneCurve::Kind::Power
        && !(std::isfinite(curve.gamma) && curve.gamma >= lowestGamma && curve.gamma <= highestGamma))
        throw RadiometryError("tone curve: a power takes a gamma of 0.2 to 5");
    if (curve.kind != ToneCurve::Kind::Measured)
        return;
    if (curve.codes.size() != curve.linear.size())
        throw RadiometryError("measured tone curve: as many codes as signals are needed");
    if (curve.codes.size() < 2)
        throw RadiometryError("measured tone curve: needs at least two points");
    for (std::size_t i = 0; i < curve.codes.size(); ++i) {
        const double c = curve.codes[i], s = curve.linear[i];
        // Comes before the range tests because a NaN makes each of those comparisons false and
        // would pass them.
        if (!std::isfinite(c) || !std::isfinite(s))
            throw RadiometryError("measured tone curve: a point is not a number");
        if (c < 0 || c > fullScaleCode)
            throw RadiometryError("measured tone curve: a code lies outside 0 to 255");
        if (s < 0 || s > 1)
            throw RadiometryError("measured tone curve: a signal lies outside 0 to 1");
        if (i > 0 && c <= curve.codes[i - 1])
            throw RadiometryError("measured tone curve: the codes must increase");
        if (i > 0 && s < curve.linear[i - 1])
            throw RadiometryError("measured tone curve: the signal must not fall as the code rises");
    }
    // The loop has shown that the signals never fall, so equal ends mean a flat curve, which has
    // no inverse.
    if (curve.linear.front() == curve.linear.back())
        throw RadiometryError("measured tone curve: the signal does not change");
}

ToneCurve parseToneCurve(std::string_view text)
{
    ToneCurve curve;
    if (text == "linear")
        return curve;
    if (text == "srgb") {
        curve.kind = ToneCurve::Kind::Srgb;
        return curve;
    }
    constexpr std::string_view power = "power:";
    if (text.starts_with(power)) {
        const std::string_view number = text.substr(power.size());
        double gamma = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), gamma);
        // from_chars stops at the first character it cannot use, so end must reach the end of the
        // text: power:2.2x is refused. It does accept inf and nan, which checkToneCurve then
        // rejects.
        if (error != std::errc() || end != number.data() + number.size() || number.empty())
            throw RadiometryError("tone curve '" + std::string(text) + "': power:G needs a number, such as power:2.2");
        curve.kind = ToneCurve::Kind::Power;
        curve.gamma = gamma;
        checkToneCurve(curve);
        return curve;
    }
    if (text == "measured")
        throw RadiometryError("tone curve 'measured': measure it with an exposure sweep first");
    throw RadiometryError("unknown tone curve '" + std::string(text) + "': use linear, srgb or power:G");
}

std::string toneCurveName(const ToneCurve &curve)
{
    switch (curve.kind) {
    case ToneCurve::Kind::Linear:
        return "linear";
    case ToneCurve::Kind::Srgb:
        return "srgb";
    case ToneCurve::Kind::Power: {
        char text[32];
        std::snprintf(text, sizeof text, "power:%g", curve.gamma);
        return text;
    }
    case ToneCurve::Kind::Measured:
        return "measured";
    }
    return "linear";
}

std::array<float, 256> linearisationTable(const ToneCurve &curve)
{
    // A snapshot: later changes to curve do not reach the table.
    std::array<float, 256> table{};
    for (std::size_t code = 0; code < table.size(); ++code)
        table[code] = static_cast<float>(curve.linearise(static_cast<double>(code)));
    return table;
}

} // namespace dunel::radiometry
