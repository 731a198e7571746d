#pragma once

// What the radiometric chain takes from the instrument store, read the same
// way by `dunel profile --linear/--corrected` and by `dunel spectrum` and
// `dunel response`: the tone curve (chosen, stored or assumed), a stored
// dark made linear, and a stored response that may serve this axis.
//
//   const auto curve = chooseToneCurve(option, store, key);     // or why the stored one cannot serve
//   const auto response = storedResponse(store, now, risingAxis); // or why none applies

#include "instrument/applicability.h"
#include "instrument/instrument_store.h"
#include "radiometry/instrument_response.h"
#include "radiometry/tone_curve.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace dunel::profile {

struct ChosenToneCurve {
    radiometry::ToneCurve curve;
    // "power:2.2", "measured (stored, made …)", "srgb (assumed: …)".
    QString description;
};

// The curve given as an option, else the one stored for the device at its
// frame size, else sRGB (what most webcams encode), said so. A stored curve
// that does not read is the string's reason.
std::variant<ChosenToneCurve, QString> chooseToneCurve(const std::optional<radiometry::ToneCurve> &option,
                                                       const instrument::InstrumentStore *store,
                                                       const instrument::InstrumentKey &key);

// The dark at each column of region (NaN where it has none), linear: a dark
// of codes is near black, where a tone curve is close to its first slope,
// so its mean code made linear stands for its mean linear signal.
std::vector<double> linearDark(const instrument::StoredDark &dark, const ProfileRegion &region,
                               const radiometry::ToneCurve &curve);

struct ApplicableResponse {
    radiometry::InstrumentResponse response;
    instrument::Provenance provenance;
    QStringList warnings; // made on another row or band ...
};

// The stored response of the device if it may divide a profile on this
// rising axis: made for this device, frame size and channel, and covering
// some of the axis. Otherwise why not, for the user.
std::variant<ApplicableResponse, QString> storedResponse(const instrument::InstrumentStore &store,
                                                         const instrument::CurrentSettings &now,
                                                         const std::vector<double> &risingAxis);

} // namespace dunel::profile
