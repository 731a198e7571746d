/*
 * Converts tone curves and instrument responses to JSON objects and back. Writing does no checks;
 * reading refuses wrong types, and checks the finished object before returning it, so a damaged or
 * hand-edited file ends in a RadiometryError that says what was being read. The key strings are
 * repeated in the writer and the reader of each type and must stay the same in both.
 */
#include "radiometry/stored_json.h"

#include "radiometry/radiometry_error.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace dunel::radiometry {
namespace {

// JSON has no NaN or infinity, so both are written as null. The position is kept, which matters
// because lists are paired by index; an infinity comes back as NaN where null is allowed.
QJsonArray numbers(const std::vector<double> &values)
{
    QJsonArray array;
    for (const double v : values)
        array.append(std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null));
    return array;
}

// NaN for null where allowed; anything else that is not a number refused.
std::vector<double> numbersFrom(const QJsonObject &object, const char *key, bool nullAllowed, const char *what)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isArray())
        throw RadiometryError(std::string(what) + ": '" + key + "' is not a list of numbers");
    std::vector<double> result;
    for (const QJsonValue &v : value.toArray()) {
        if (v.isDouble())
            result.push_back(v.toDouble());
        else if (nullAllowed && v.isNull())
            result.push_back(measure::noValue);
        else
            throw RadiometryError(std::string(what) + ": '" + key + "' holds something that is not a number");
    }
    return result;
}

// Only an absent key gives the fallback. A key that is present with null, a string or another type
// is an error, so a damaged value is not quietly replaced.
double numberFrom(const QJsonObject &object, const char *key, double otherwise, const char *what)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return otherwise;
    if (!value.isDouble())
        throw RadiometryError(std::string(what) + ": '" + key + "' is not a number");
    return value.toDouble();
}

} // namespace

QJsonObject toneCurveToJson(const ToneCurve &curve)
{
    // Only the part of the name before a colon is stored, so a name like power:2.2 would give
    // power, and the parameter goes in its own key. Without a colon, find returns npos and substr
    // keeps the whole name. The result must be one of the kinds toneCurveFromJson compares with.
    QJsonObject object{{QStringLiteral("kind"), QString::fromStdString(toneCurveName(curve).substr(0, toneCurveName(curve).find(':')))}};
    if (curve.kind == ToneCurve::Kind::Power)
        object.insert(QStringLiteral("gamma"), curve.gamma);
    if (curve.kind == ToneCurve::Kind::Measured) {
        object.insert(QStringLiteral("codes"), numbers(curve.codes));
        object.insert(QStringLiteral("linear"), numbers(curve.linear));
    }
    return object;
}

ToneCurve toneCurveFromJson(const QJsonObject &object)
{
    // A missing kind, or one that is not a string, reads as an empty string and ends in the
    // unknown-kind error.
    const QString kind = object.value(QStringLiteral("kind")).toString();
    ToneCurve curve;
    if (kind == QLatin1String("linear"))
        curve.kind = ToneCurve::Kind::Linear;
    else if (kind == QLatin1String("srgb"))
        curve.kind = ToneCurve::Kind::Srgb;
    else if (kind == QLatin1String("power")) {
        curve.kind = ToneCurve::Kind::Power;
        // There is no default exponent: a missing gamma becomes NaN and goes to checkToneCurve
        // with the rest of the curve.
        curve.gamma = numberFrom(object, "gamma", std::nan(""), "tone curve");
    } else if (kind == QLatin1String("measured")) {
        curve.kind = ToneCurve::Kind::Measured;
        curve.codes = numbersFrom(object, "codes", false, "tone curve");
        curve.linear = numbersFrom(object, "linear", false, "tone curve");
    } else
        throw RadiometryError("tone curve: unknown kind '" + kind.toStdString() + "'");
    checkToneCurve(curve);
    return curve;
}

// The settings are stored with the values, so a response read back still tells how it was derived.
QJsonObject responseToJson(const InstrumentResponse &response)
{
    return {
        {QStringLiteral("wavelength_nm"), numbers(response.wavelengthsNm)},
        {QStringLiteral("value"), numbers(response.values)},
        {QStringLiteral("lamp"), QString::fromStdString(response.lamp)},
        {QStringLiteral("frames"), response.frames},
        {QStringLiteral("threshold"), response.settings.threshold},
        {QStringLiteral("median_nm"), response.settings.medianWidthNm},
        {QStringLiteral("smoothing_fwhm_nm"), response.settings.smoothingFwhmNm},
    };
}

InstrumentResponse responseFromJson(const QJsonObject &object)
{
    InstrumentResponse response;
    response.wavelengthsNm = numbersFrom(object, "wavelength_nm", false, "response");
    // Null is allowed for values only, standing for a wavelength without a usable response; a
    // wavelength itself must be a number.
    response.values = numbersFrom(object, "value", true, "response");
    response.lamp = object.value(QStringLiteral("lamp")).toString().toStdString();
    response.frames = static_cast<int>(numberFrom(object, "frames", 0, "response"));
    // Settings missing from the object take the defaults of ResponseSettings, so leaving one out
    // is not an error.
    const ResponseSettings defaults;
    response.settings.threshold = numberFrom(object, "threshold", defaults.threshold, "response");
    response.settings.medianWidthNm = numberFrom(object, "median_nm", defaults.medianWidthNm, "response");
    response.settings.smoothingFwhmNm = numberFrom(object, "smoothing_fwhm_nm", defaults.smoothingFwhmNm, "response");
    // The sizes are compared before the loop below, which indexes both lists with one counter.
    if (response.wavelengthsNm.size() < 2 || response.wavelengthsNm.size() != response.values.size())
        throw RadiometryError("response: needs as many values as wavelengths, two at least");
    for (std::size_t i = 0; i < response.values.size(); ++i) {
        const double nm = response.wavelengthsNm[i], v = response.values[i];
        // The order is strict: 400, 401, 401 is refused at the third entry. The first entry has no
        // predecessor and only has to be finite.
        if (!std::isfinite(nm) || (i > 0 && nm <= response.wavelengthsNm[i - 1]))
            throw RadiometryError("response: the wavelengths must increase");
        // NaN, read from null, passes as a gap. Zero is refused along with negatives, since the
        // response is a divisor, while exactly 1, the maximum, is accepted.
        if (std::isfinite(v) && !(v > 0 && v <= 1))
            throw RadiometryError("response: a value lies outside 0 to 1 (it is normalised to its maximum)");
    }
    return response;
}

} // namespace dunel::radiometry
