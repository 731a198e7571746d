#pragma once

#include "measure/calibration.h"
#include "sampling/profile_sampling.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace dunel::instrument {

// What an entry belongs to: the same camera at another frame size maps
// columns to other wavelengths, and another camera has optics of its own.
struct InstrumentKey {
    QString device;
    QSize frameSize;
    bool operator==(const InstrumentKey &) const = default;
};

// The camera's settings an entry was made with, as far as they are known
// (a camera without an exposure control has none).
struct MadeWith {
    std::optional<double> exposure;
    std::optional<double> gain;
    std::optional<profile::ProfileRegion> region;
    bool operator==(const MadeWith &) const = default;
};

// When and from what an entry was made. The time is invalid where it is not
// known (an entry carried over from the profile window's old settings).
struct Provenance {
    QDateTime made;
    QString madeFrom; // "dunel calibrate --lamp=cfl", "profile window", ...
    MadeWith settings;
    bool operator==(const Provenance &) const = default;
};

// A line the automatic calibration matched, with its residual.
struct MatchedLine {
    double column = 0;
    double nm = 0;
    double residualNm = 0;
    QString element;
    bool operator==(const MatchedLine &) const = default;
};

// Only the points and the degree define the mapping; the fit is made again
// when the entry is read, so what is used always follows from them. The
// matched lines and their RMS are what an automatic calibration reported.
struct StoredCalibration {
    std::vector<measure::CalibrationPoint> points;
    int degree = 1;
    std::vector<MatchedLine> matched;
    std::optional<double> rmsNm;
    Provenance provenance;
    bool operator==(const StoredCalibration &) const = default;
};

// A dark profile of a region: one value per column from firstColumn on
// (none where the column gave no value), averaged over frames.
struct StoredDark {
    int firstColumn = 0;
    std::vector<std::optional<double>> values;
    int frames = 0;
    // "counts" (8-bit camera codes) or "linear" (after the tone curve).
    QString units = QStringLiteral("counts");
    Provenance provenance;
    bool operator==(const StoredDark &) const = default;
};

// One V4L2 control as a preset sets it, by its name and value as typed.
struct PresetControl {
    QString name;
    QString value;
    bool operator==(const PresetControl &) const = default;
};

// A named set of control values per device, optionally with a region,
// applied in the order kept.
struct Preset {
    QString name;
    std::vector<PresetControl> controls;
    std::optional<profile::ProfileRegion> region;
    Provenance provenance;
    bool operator==(const Preset &) const = default;
};

// An entry whose content another library defines (the tone curve, the
// instrument response): the store keeps its object and its provenance.
struct StoredObject {
    QJsonObject data;
    Provenance provenance;
    bool operator==(const StoredObject &) const = default;
};

enum class EntryKind { Calibration, Dark, ToneCurve, Response, Preset };

// "wavelength calibration", "dark", ... for lists and messages.
QString entryKindName(EntryKind kind);

} // namespace dunel::instrument
