/*
 * Opens the shared store and, until it is marked as done, first moves in the calibrations of the
 * older settings file. That file is read and not changed; what it yields goes through the store's
 * own setter and is saved along with the mark. The other functions work on stored entries: one
 * fits the points of a calibration anew, and one looks for the reason why stored entries do not
 * suit the current settings.
 */
#include "instrument/shared_store.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace dunel::instrument {
namespace {

// The old layout: [calibration/<percent-encoded device>/<W>x<H>] with a
// degree and an array of points (column, wavelength).
int carryOver(InstrumentStore &store, const QString &oldSettingsFile)
{
    if (!QFileInfo::exists(oldSettingsFile))
        return 0;
    QSettings settings(oldSettingsFile, QSettings::IniFormat);
    const QDateTime fileTime = QFileInfo(oldSettingsFile).lastModified();
    int carried = 0;
    settings.beginGroup(QStringLiteral("calibration"));
    for (const QString &deviceKey : settings.childGroups()) {
        // Group names are percent-encoded in the old file: USB%20Cam becomes USB Cam, the name the
        // store uses as its key.
        const QString device = QUrl::fromPercentEncoding(deviceKey.toLatin1());
        settings.beginGroup(deviceKey);
        for (const QString &sizeKey : settings.childGroups()) {
            const QStringList size = sizeKey.split(QLatin1Char('x'));
            bool wide = false;
            bool high = false;
            // 1280x720 gives both numbers and sets both flags. With a part missing or too many, as
            // in 1280, the flags stay false and the group is skipped below.
            const QSize frameSize = size.size() == 2 ? QSize(size[0].toInt(&wide), size[1].toInt(&high)) : QSize();
            settings.beginGroup(sizeKey);
            StoredCalibration calibration;
            calibration.degree = settings.value(QStringLiteral("degree"), 0).toInt();
            const int count = settings.beginReadArray(QStringLiteral("points"));
            for (int i = 0; i < count; ++i) {
                settings.setArrayIndex(i);
                calibration.points.push_back({settings.value(QStringLiteral("column")).toDouble(),
                                              settings.value(QStringLiteral("wavelength")).toDouble()});
            }
            // The array and the size group are closed before the check that may skip this entry. A
            // continue with the group still open would leave the next size to be looked up inside
            // this one.
            settings.endArray();
            settings.endGroup();
            const InstrumentKey key{device, frameSize};
            // A calibration already in the store wins over the old one. The points are not judged
            // here; a set that gives no fit is refused later, in fittedCalibration().
            if (!wide || !high || frameSize.isEmpty() || calibration.degree < 1
                || calibration.degree > measure::maxCalibrationDegree || store.calibration(key))
                continue;
            // The old file kept no time; its last change is the latest the
            // calibration can have been made.
            calibration.provenance.made = fileTime;
            calibration.provenance.madeFrom =
                QStringLiteral("the profile window (carried over from %1)").arg(oldSettingsFile);
            store.setCalibration(key, calibration);
            ++carried;
        }
        settings.endGroup();
    }
    settings.endGroup();
    return carried;
}

} // namespace

QString oldWindowSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/dunel/profile-window.ini");
}

InstrumentStore::Opened openInstrumentStore(const QString &storeFile, const QString &oldSettingsFile, QString *notice)
{
    InstrumentStore::Opened opened = InstrumentStore::open(storeFile);
    // A refused store goes back with its error as it is. Carrying over into a new one instead
    // would put the user's existing file at risk.
    if (!opened.store || opened.store->carriedOver())
        return opened;
    const int carried = carryOver(*opened.store, oldSettingsFile);
    // Set before the save so that the mark lands in the same file as the calibrations. Without it
    // the next opening would bring back those the user has since removed.
    opened.store->setCarriedOver();
    // With nothing carried over the mark goes with the next write: a
    // command refused later writes nothing.
    const auto failed = carried > 0 ? opened.store->save() : std::nullopt;
    // When the save fails, the returned store still holds the calibrations for this run, but the
    // file has no mark, so the next opening tries again.
    if (notice && failed)
        *notice = *failed;
    else if (notice && carried > 0)
        *notice = QStringLiteral("%1 wavelength calibration%2 carried over from %3 into %4")
                      .arg(carried)
                      .arg(carried == 1 ? QString() : QStringLiteral("s"), oldSettingsFile, storeFile);
    return opened;
}

// The fit is computed again on each call from the stored points and degree, so the limits in
// fitCalibration() also apply to entries stored long ago. refused is left untouched when the fit
// succeeds.
std::optional<measure::Calibration> fittedCalibration(const StoredCalibration &stored, const InstrumentKey &key,
                                                      QString *refused)
{
    measure::CalibrationFit fit = measure::fitCalibration(stored.points, stored.degree);
    if (!fit.calibration && refused)
        *refused = QStringLiteral("the stored calibration of \"%1\" at %2x%3 is not used: %4")
                       .arg(key.device)
                       .arg(key.frameSize.width())
                       .arg(key.frameSize.height())
                       .arg(fit.error);
    return std::move(fit.calibration);
}

// Gives the reason of the first entry, in store order, that fails the check. Entries that do apply
// are passed over, so a reason can come back even though another entry fits; ask this once the
// search for a usable entry has come up empty.
std::optional<QString> whyNoneApplies(const InstrumentStore &store, EntryKind kind, const CurrentSettings &now)
{
    for (const EntryListing &entry : store.entries()) {
        if (entry.kind != kind || entry.key.device != now.key.device)
            continue;
        const Applicability check = checkEntry(kind, entry.key, entry.provenance, now);
        if (!check.applies)
            return check.reason;
    }
    return std::nullopt;
}

} // namespace dunel::instrument
