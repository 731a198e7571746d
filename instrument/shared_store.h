#pragma once

#include "instrument/applicability.h"
#include "instrument/instrument_store.h"
#include "measure/calibration.h"

#include <QString>

#include <optional>

namespace dunel::instrument {

// Where the profile window kept its calibrations before this store:
// ~/.config/dunel/profile-window.ini.
QString oldWindowSettingsFile();

// The store the window and the commands share. The first time, the
// calibrations the profile window kept in its settings file are carried
// over (read once: removing one later does not bring it back), and the
// store is saved with them. notice, if given, says what was carried over.
InstrumentStore::Opened openInstrumentStore(const QString &storeFile = InstrumentStore::defaultFileName(),
                                            const QString &oldSettingsFile = oldWindowSettingsFile(),
                                            QString *notice = nullptr);

// The fit of a stored calibration's points. Nothing when they give no fit
// (a file edited by hand): then refused, if given, gets one line naming the
// entry and why.
std::optional<measure::Calibration> fittedCalibration(const StoredCalibration &stored, const InstrumentKey &key,
                                                      QString *refused = nullptr);

// Why no entry of that kind applies to the instrument as it is now, when the
// store holds one for the same device at another frame size (or another
// channel): "the dark was made at 1280x720, the frame is 640x480". Nothing
// when there is none at all.
std::optional<QString> whyNoneApplies(const InstrumentStore &store, EntryKind kind, const CurrentSettings &now);

} // namespace dunel::instrument
