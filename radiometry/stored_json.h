#pragma once

// The tone curve and the instrument response as the instrument store keeps
// them: JSON objects whose content is this library's (the store adds when,
// from what and with which settings).
//
//   store.setToneCurve(key, {toneCurveToJson(curve), provenance});
//   const ToneCurve c = toneCurveFromJson(store.toneCurve(key)->data);   // throws RadiometryError
//
// A response's columns without a value are null.

#include "radiometry/instrument_response.h"
#include "radiometry/tone_curve.h"

#include <QJsonObject>

namespace dunel::radiometry {

QJsonObject toneCurveToJson(const ToneCurve &curve);
// Throws RadiometryError for an object that is not a usable curve.
ToneCurve toneCurveFromJson(const QJsonObject &object);

QJsonObject responseToJson(const InstrumentResponse &response);
// Throws RadiometryError for an object that is not a usable response (an
// axis that does not increase, sizes that differ, a value outside 0 to 1).
InstrumentResponse responseFromJson(const QJsonObject &object);

} // namespace dunel::radiometry
