/*
 * Turns entries of the instrument store into forms the radiometric calculation can use: a tone
 * curve with a text on its origin, a dark as linear values per column, and a response checked
 * against the current settings and axis. Expected failures come back as a QString for the user,
 * and RadiometryError from reading stored JSON is caught here and turned into such a text. The
 * curve has to be chosen first, because linearDark() needs it for darks kept as codes.
 */
#include "headless/radiometric_inputs.h"

#include "instrument/shared_store.h"
#include "radiometry/radiometry_error.h"
#include "radiometry/stored_json.h"

namespace dunel::profile {

std::variant<ChosenToneCurve, QString> chooseToneCurve(const std::optional<radiometry::ToneCurve> &option,
                                                       const instrument::InstrumentStore *store,
                                                       const instrument::InstrumentKey &key)
{
    if (option)
        return ChosenToneCurve{*option, QString::fromStdString(radiometry::toneCurveName(*option))};
    // A null store counts as one with nothing stored, so the choice falls through to sRGB.
    if (const auto stored = store ? store->toneCurve(key) : std::nullopt) {
        try {
            ChosenToneCurve chosen{radiometry::toneCurveFromJson(stored->data), {}};
            // One arg() call with three strings substitutes in a single pass, so a "%2" inside the
            // stored text is not taken for a placeholder.
            chosen.description = QStringLiteral("%1 (stored, %2, %3)")
                                     .arg(QString::fromStdString(radiometry::toneCurveName(chosen.curve)),
                                          stored->provenance.madeFrom,
                                          instrument::ageText(stored->provenance.made, QDateTime::currentDateTimeUtc()));
            return chosen;
        } catch (const radiometry::RadiometryError &e) {
            // Returns instead of falling back to sRGB, so a damaged entry cannot quietly change
            // the curve the values are computed with.
            return QStringLiteral("the stored tone curve of \"%1\" cannot be used: %2")
                .arg(key.device, QString::fromUtf8(e.what()));
        }
    }
    return ChosenToneCurve{radiometry::parseToneCurve("srgb"),
                           QStringLiteral("srgb (assumed: none stored; --tone-curve chooses)")};
}

std::vector<double> linearDark(const instrument::StoredDark &dark, const ProfileRegion &region,
                               const radiometry::ToneCurve &curve)
{
    // Values marked "linear" are used as they are; putting them through the curve again would
    // linearise them twice.
    const bool linear = dark.units == QLatin1String("linear");
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(region.columnCount()));
    for (int column = region.firstColumn; column <= region.lastColumn; ++column) {
        const auto i = static_cast<std::size_t>(column - dark.firstColumn);
        // The test on firstColumn guards the unsigned index, which wraps to a huge number for
        // columns left of the dark. With a dark starting at column 100 and a region from 98 to
        // 101, columns 98 and 99 get noValue, while 100 and 101 read entries 0 and 1.
        const bool has = column >= dark.firstColumn && i < dark.values.size() && dark.values[i];
        values.push_back(has ? (linear ? *dark.values[i] : curve.linearise(*dark.values[i])) : measure::noValue);
    }
    return values;
}

std::variant<ApplicableResponse, QString> storedResponse(const instrument::InstrumentStore &store,
                                                         const instrument::CurrentSettings &now,
                                                         const std::vector<double> &risingAxis)
{
    const auto stored = store.response(now.key);
    // The store is first asked for a specific reason why no entry fits; the general text with the
    // device and frame size is used only when it has none.
    if (!stored)
        return instrument::whyNoneApplies(store, instrument::EntryKind::Response, now)
            .value_or(QStringLiteral("no instrument response of \"%1\" at %2x%3 is stored (dunel response makes one)")
                          .arg(now.key.device)
                          .arg(now.key.frameSize.width())
                          .arg(now.key.frameSize.height()));
    // Whether the entry fits the current settings is settled before its data is parsed. Warnings
    // do not block it; they travel with the result for the caller to show.
    const auto applies = instrument::checkEntry(instrument::EntryKind::Response, now.key, stored->provenance, now);
    if (!applies.applies)
        return applies.reason;
    ApplicableResponse result{{}, stored->provenance, applies.warnings};
    try {
        result.response = radiometry::responseFromJson(stored->data);
        if (const std::string why = radiometry::responseMismatch(result.response, risingAxis); !why.empty())
            return QString::fromStdString(why);
    } catch (const radiometry::RadiometryError &e) {
        return QStringLiteral("the stored response cannot be used: ") + QString::fromUtf8(e.what());
    }
    return result;
}

} // namespace dunel::profile
