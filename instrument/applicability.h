#pragma once

#include "instrument/entries.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace dunel::instrument {

// The instrument as it is now, to hold an entry against.
struct CurrentSettings {
    InstrumentKey key;
    std::optional<double> exposure;
    std::optional<double> gain;
    std::optional<profile::ProfileRegion> region;
};

// Whether an entry may be used now and what to warn of when it is.
struct Applicability {
    bool applies = true;
    QString reason;       // why not, when it does not apply
    QStringList warnings; // a setting that differs but does not forbid it
};

// Another device or frame size forbids any entry: its columns are another
// instrument's. A response is also refused on another channel (each channel
// sees the light through its own dye). Warned of: a dark made at another
// exposure or gain (the dark current and offset scale with them), a dark or
// response made on another row, band or tilt, or one that does not cover
// every column of the region. A calibration and a tone curve hold for any
// exposure and region of their instrument.
Applicability checkEntry(EntryKind kind, const InstrumentKey &madeFor, const Provenance &provenance,
                         const CurrentSettings &now, std::optional<std::pair<int, int>> coveredColumns = std::nullopt);

// "12 s", "5 min", "3 h", "2 days" since made; "of unknown age" when the
// time is not known, "made later than now" for a clock that went back.
QString ageText(const QDateTime &made, const QDateTime &now);

} // namespace dunel::instrument
