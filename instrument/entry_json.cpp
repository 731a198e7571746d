/*
 * Turns the store's entries into JSON objects and back. Reading is strict: the small getters at
 * the top throw EntryUnreadable, with a message saying what is wrong, as soon as a required value
 * is missing, of the wrong type or out of range, so a caller gets a whole entry or none. The
 * provenance's keys lie flat beside the entry's own in one object, which is why the entry readers
 * pass their whole object to provenanceFromJson(). Unknown numbers and times are written as null.
 */
#include "instrument/entry_json.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace dunel::instrument {
namespace {

// QJsonObject::value() gives Undefined for an absent key, and only that counts as missing; a null
// passes and is left to the caller's type check. The result refers to the argument, so it must be
// used before a temporary passed in is gone.
const QJsonValue &need(const QJsonValue &value, const QString &what)
{
    if (value.isUndefined())
        throw EntryUnreadable{QStringLiteral("%1 is missing").arg(what)};
    return value;
}

// Nothing is converted: "12" in quotes is text and is refused.
double number(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = need(object.value(key), key);
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        throw EntryUnreadable{QStringLiteral("%1 is not a number").arg(key)};
    return value.toDouble();
}

// Absent and null both mean not known. Anything else has to be a proper number, so a damaged value
// throws instead of passing for an unknown one.
std::optional<double> optionalNumber(const QJsonObject &object, const QString &key)
{
    if (!object.contains(key) || object.value(key).isNull())
        return std::nullopt;
    return number(object, key);
}

// Both bounds are included. They are checked while the value is still a double, because casting
// one outside int's range is undefined behaviour. 3.0 is read as 3, 3.5 is refused.
int whole(const QJsonObject &object, const QString &key, int low, int high)
{
    const double value = number(object, key);
    if (value != std::floor(value) || value < low || value > high)
        throw EntryUnreadable{QStringLiteral("%1 is not a whole number from %2 to %3").arg(key).arg(low).arg(high)};
    return static_cast<int>(value);
}

QString text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = need(object.value(key), key);
    if (!value.isString())
        throw EntryUnreadable{QStringLiteral("%1 is not text").arg(key)};
    return value.toString();
}

QJsonArray array(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = need(object.value(key), key);
    if (!value.isArray())
        throw EntryUnreadable{QStringLiteral("%1 is not a list").arg(key)};
    return value.toArray();
}

// Takes the value itself instead of a key, so that it serves list elements as well as members;
// `what` only names it in the message.
QJsonObject object(const QJsonValue &value, const QString &what)
{
    if (!need(value, what).isObject())
        throw EntryUnreadable{QStringLiteral("%1 is not an object").arg(what)};
    return value.toObject();
}

// Null keeps an unknown value apart from a real 0, and optionalNumber() reads it back as none.
QJsonValue optionalToJson(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Highest row or column accepted on reading. Indexes start at 0 while a band starts at 1, so a
// band may reach 65536.
constexpr int largestIndex = 65535;

} // namespace

// The channel is written by name, so stored entries do not depend on the order of the enum. The
// keys must stay the same as in regionFromJson().
QJsonObject regionToJson(const profile::ProfileRegion &region)
{
    return {{QStringLiteral("row"), region.row},
            {QStringLiteral("band"), region.band},
            {QStringLiteral("first_column"), region.firstColumn},
            {QStringLiteral("last_column"), region.lastColumn},
            {QStringLiteral("tilt"), region.tilt},
            {QStringLiteral("channel"), profile::channelName(region.channel)}};
}

// No frame size is known here, so the limits are general ones; whether the region fits a frame is
// not decided.
profile::ProfileRegion regionFromJson(const QJsonObject &o)
{
    profile::ProfileRegion region;
    region.row = whole(o, QStringLiteral("row"), 0, largestIndex);
    region.band = whole(o, QStringLiteral("band"), 1, largestIndex + 1);
    region.firstColumn = whole(o, QStringLiteral("first_column"), 0, largestIndex);
    region.lastColumn = whole(o, QStringLiteral("last_column"), 0, largestIndex);
    region.tilt = number(o, QStringLiteral("tilt"));
    const QString channel = text(o, QStringLiteral("channel"));
    const auto named = profile::channelFromName(channel);
    if (!named)
        throw EntryUnreadable{QStringLiteral("channel \"%1\" is not one of red, green, blue, luma, max").arg(channel)};
    region.channel = *named;
    return region;
}

QJsonObject toJson(const Provenance &p)
{
    QJsonObject settings{{QStringLiteral("exposure"), optionalToJson(p.settings.exposure)},
                         {QStringLiteral("gain"), optionalToJson(p.settings.gain)}};
    settings.insert(QStringLiteral("region"),
                    p.settings.region ? QJsonValue(regionToJson(*p.settings.region)) : QJsonValue(QJsonValue::Null));
    // UTC makes the text independent of the local time zone: 14:00 at UTC+2 is written as
    // 12:00:00.000Z. An invalid time becomes null.
    return {{QStringLiteral("made"),
             p.made.isValid() ? QJsonValue(p.made.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("made_from"), p.madeFrom},
            {QStringLiteral("settings"), settings}};
}

Provenance provenanceFromJson(const QJsonObject &o)
{
    Provenance p;
    // The key has to be there even when the time is not known: null leaves the time invalid, a
    // missing key throws.
    const QJsonValue made = need(o.value(QStringLiteral("made")), QStringLiteral("made"));
    if (!made.isNull()) {
        // A value that is not text yields no time either and is refused by the same check.
        p.made = QDateTime::fromString(made.toString(), Qt::ISODateWithMs);
        if (!p.made.isValid())
            throw EntryUnreadable{QStringLiteral("made is not a time: \"%1\"").arg(made.toString())};
    }
    p.madeFrom = text(o, QStringLiteral("made_from"));
    const QJsonObject settings = object(o.value(QStringLiteral("settings")), QStringLiteral("settings"));
    p.settings.exposure = optionalNumber(settings, QStringLiteral("exposure"));
    p.settings.gain = optionalNumber(settings, QStringLiteral("gain"));
    const QJsonValue region = settings.value(QStringLiteral("region"));
    // Absent and null both mean no region; anything else must be a complete one.
    if (!region.isUndefined() && !region.isNull())
        p.settings.region = regionFromJson(object(region, QStringLiteral("region")));
    return p;
}

QJsonObject toJson(const StoredCalibration &c)
{
    QJsonArray points;
    for (const auto &point : c.points)
        points.append(QJsonObject{{QStringLiteral("column"), point.column}, {QStringLiteral("nm"), point.wavelength}});
    QJsonArray matched;
    for (const auto &line : c.matched)
        matched.append(QJsonObject{{QStringLiteral("column"), line.column},
                                   {QStringLiteral("nm"), line.nm},
                                   {QStringLiteral("residual_nm"), line.residualNm},
                                   {QStringLiteral("element"), line.element}});
    // The provenance's object becomes the entry's, so no key added here may be called made,
    // made_from or settings: insert() would replace the provenance's value.
    QJsonObject o = toJson(c.provenance);
    o.insert(QStringLiteral("degree"), c.degree);
    o.insert(QStringLiteral("points"), points);
    o.insert(QStringLiteral("matched"), matched);
    o.insert(QStringLiteral("rms_nm"), optionalToJson(c.rmsNm));
    return o;
}

StoredCalibration calibrationFromJson(const QJsonObject &o)
{
    StoredCalibration c;
    c.provenance = provenanceFromJson(o);
    // Only the degree's own range is checked, not whether there are enough points for it.
    c.degree = whole(o, QStringLiteral("degree"), 1, measure::maxCalibrationDegree);
    for (const QJsonValue &value : array(o, QStringLiteral("points"))) {
        const QJsonObject point = object(value, QStringLiteral("a point"));
        c.points.push_back({number(point, QStringLiteral("column")), number(point, QStringLiteral("nm"))});
    }
    // An absent list reads as no matched lines. One that is present must be a list, not null, with
    // all four fields in each line.
    if (o.contains(QStringLiteral("matched"))) {
        for (const QJsonValue &value : array(o, QStringLiteral("matched"))) {
            const QJsonObject line = object(value, QStringLiteral("a matched line"));
            c.matched.push_back({number(line, QStringLiteral("column")), number(line, QStringLiteral("nm")),
                                 number(line, QStringLiteral("residual_nm")), text(line, QStringLiteral("element"))});
        }
    }
    c.rmsNm = optionalNumber(o, QStringLiteral("rms_nm"));
    return c;
}

// A column without a value is written as null, not left out, because the position gives the
// column: value i belongs to first_column + i. With first_column 10, the list 5, null, 7 puts 7 at
// column 12.
QJsonObject toJson(const StoredDark &d)
{
    QJsonArray values;
    for (const auto &value : d.values)
        values.append(optionalToJson(value));
    QJsonObject o = toJson(d.provenance);
    o.insert(QStringLiteral("first_column"), d.firstColumn);
    o.insert(QStringLiteral("values"), values);
    o.insert(QStringLiteral("frames"), d.frames);
    o.insert(QStringLiteral("units"), d.units);
    return o;
}

StoredDark darkFromJson(const QJsonObject &o)
{
    StoredDark d;
    d.provenance = provenanceFromJson(o);
    d.firstColumn = whole(o, QStringLiteral("first_column"), 0, largestIndex);
    d.frames = whole(o, QStringLiteral("frames"), 0, std::numeric_limits<int>::max());
    d.units = text(o, QStringLiteral("units"));
    for (const QJsonValue &value : array(o, QStringLiteral("values"))) {
        // An empty optional holds the column's place, so the values after it keep theirs.
        if (value.isNull())
            d.values.emplace_back();
        else if (value.isDouble() && std::isfinite(value.toDouble()))
            d.values.emplace_back(value.toDouble());
        else
            throw EntryUnreadable{QStringLiteral("values holds something that is not a number")};
    }
    return d;
}

QJsonObject toJson(const Preset &p)
{
    // A list, because a QJsonObject keyed by name would sort the controls and lose the order in
    // which they are applied.
    QJsonArray controls;
    for (const auto &control : p.controls)
        controls.append(QJsonObject{{QStringLiteral("name"), control.name}, {QStringLiteral("value"), control.value}});
    QJsonObject o = toJson(p.provenance);
    o.insert(QStringLiteral("name"), p.name);
    o.insert(QStringLiteral("controls"), controls);
    o.insert(QStringLiteral("region"), p.region ? QJsonValue(regionToJson(*p.region)) : QJsonValue(QJsonValue::Null));
    return o;
}

Preset presetFromJson(const QJsonObject &o)
{
    Preset p;
    p.provenance = provenanceFromJson(o);
    p.name = text(o, QStringLiteral("name"));
    for (const QJsonValue &value : array(o, QStringLiteral("controls"))) {
        const QJsonObject control = object(value, QStringLiteral("a control"));
        // The value is kept as text, so one given as a JSON number is refused.
        p.controls.push_back({text(control, QStringLiteral("name")), text(control, QStringLiteral("value"))});
    }
    // This is the region the preset itself carries; the one inside the provenance's settings
    // belongs to the circumstances it was made in, and the two are read independently.
    const QJsonValue region = o.value(QStringLiteral("region"));
    if (!region.isUndefined() && !region.isNull())
        p.region = regionFromJson(object(region, QStringLiteral("region")));
    return p;
}

// The content sits under a key of its own, so whatever names it uses cannot clash with the
// provenance's.
QJsonObject toJson(const StoredObject &s)
{
    QJsonObject o = toJson(s.provenance);
    o.insert(QStringLiteral("data"), s.data);
    return o;
}

StoredObject storedObjectFromJson(const QJsonObject &o)
{
    // Braces evaluate from left to right, so missing data is reported before anything wrong with
    // the provenance. Of the data, only that it is an object is checked.
    return {object(o.value(QStringLiteral("data")), QStringLiteral("data")), provenanceFromJson(o)};
}

// The names go into sentences such as checkEntry()'s "the %1 was made for", so they are lower case
// and have no article. With no default case, a compiler can warn of a kind without a name; the
// last return serves values outside the enum.
QString entryKindName(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Calibration:
        return QStringLiteral("wavelength calibration");
    case EntryKind::Dark:
        return QStringLiteral("dark");
    case EntryKind::ToneCurve:
        return QStringLiteral("tone curve");
    case EntryKind::Response:
        return QStringLiteral("response");
    case EntryKind::Preset:
        return QStringLiteral("preset");
    }
    return {};
}

} // namespace dunel::instrument
