#pragma once

#include "instrument/entries.h"

#include <QJsonObject>
#include <QString>

namespace dunel::instrument {

// Each entry as the store file holds it, and back. Reading throws
// EntryUnreadable with what is wrong, so that a damaged file is refused
// with one line naming the entry.
struct EntryUnreadable {
    QString why;
};

QJsonObject toJson(const Provenance &provenance);
Provenance provenanceFromJson(const QJsonObject &object);

QJsonObject regionToJson(const profile::ProfileRegion &region);
profile::ProfileRegion regionFromJson(const QJsonObject &object);

QJsonObject toJson(const StoredCalibration &calibration);
StoredCalibration calibrationFromJson(const QJsonObject &object);

QJsonObject toJson(const StoredDark &dark);
StoredDark darkFromJson(const QJsonObject &object);

QJsonObject toJson(const Preset &preset);
Preset presetFromJson(const QJsonObject &object);

QJsonObject toJson(const StoredObject &stored);
StoredObject storedObjectFromJson(const QJsonObject &object);

} // namespace dunel::instrument
