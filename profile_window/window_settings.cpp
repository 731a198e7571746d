/*
 * Keeps the window's choices in an INI file, and its calibrations in a separate instrument store.
 * load() and save() mirror each other key by key, so a setting added to one needs the same key in
 * the other. The geometry and the serving address have their own pairs of methods, and save()
 * leaves their keys alone. The object holds just the two file names: each call opens the file or
 * store afresh, so nothing is cached between calls.
 */
#include "profile_window/window_settings.h"

#include "instrument/shared_store.h"

#include <QDateTime>
#include <QFileInfo>

#include <QSettings>

#include <algorithm>

namespace dunel::profile_window {
namespace {

// The highest number load() accepts for each enum. An enumerator added after one of these has to
// take its place here, or load() would turn it back into the old last one.
constexpr int lastChoice = static_cast<int>(ChannelChoice::RedGreenBlue);
constexpr int lastResult = static_cast<int>(measure::ResultKind::Absorbance);
constexpr int lastLaserSource = static_cast<int>(LaserSource::StrongestLine);

} // namespace

WindowSettingsFile::WindowSettingsFile(QString fileName)
    : fileName_(std::move(fileName))
    // The window's own settings file in its usual place shares the store
    // of the headless commands; any other (a test's) keeps one beside it.
    , storeFile_(fileName_ == instrument::oldWindowSettingsFile()
                     ? instrument::InstrumentStore::defaultFileName()
                     : QFileInfo(fileName_).absolutePath() + QStringLiteral("/instruments.json"))
{
}

WindowSettings WindowSettingsFile::load() const
{
    QSettings s(fileName_, QSettings::IniFormat); // arrays are read through a non-const one
    // Supplies the default for a key the file lacks. A key that is there but does not read as a
    // number gives 0 instead, as Qt's conversions do.
    const WindowSettings d;
    WindowSettings w;
    // The region is taken as stored, since the frame it has to fit is not known here.
    w.region.row = s.value(QStringLiteral("region/row"), d.region.row).toInt();
    w.region.band = s.value(QStringLiteral("region/band"), d.region.band).toInt();
    w.region.firstColumn = s.value(QStringLiteral("region/firstColumn"), d.region.firstColumn).toInt();
    w.region.lastColumn = s.value(QStringLiteral("region/lastColumn"), d.region.lastColumn).toInt();
    w.region.tilt = s.value(QStringLiteral("region/tilt"), d.region.tilt).toDouble();
    // Clamped before the cast, so that a hand-edited number cannot become a value outside the
    // enum: -1 gives the first choice and 99 the last. A missing key gives the first choice as
    // well.
    w.channel = static_cast<ChannelChoice>(std::clamp(s.value(QStringLiteral("region/channel"), 0).toInt(), 0, lastChoice));
    w.processing.meanCount = s.value(QStringLiteral("processing/meanCount"), d.processing.meanCount).toInt();
    w.processing.smoothing = s.value(QStringLiteral("processing/smoothing"), d.processing.smoothing).toDouble();
    w.processing.peakHold = s.value(QStringLiteral("processing/peakHold"), d.processing.peakHold).toBool();
    w.processing.subtractDark = s.value(QStringLiteral("processing/subtractDark"), d.processing.subtractDark).toBool();
    w.processing.result = static_cast<measure::ResultKind>(
        std::clamp(s.value(QStringLiteral("processing/result"), 0).toInt(), 0, lastResult));
    w.captureFrames = s.value(QStringLiteral("processing/captureFrames"), d.captureFrames).toInt();
    w.waterfallDepth = s.value(QStringLiteral("processing/waterfallDepth"), d.waterfallDepth).toInt();
    w.peaks.minProminence = s.value(QStringLiteral("peaks/prominence"), d.peaks.minProminence).toDouble();
    w.peaks.minDistance = s.value(QStringLiteral("peaks/distance"), d.peaks.minDistance).toInt();
    w.colourPanel = s.value(QStringLiteral("panels/colour"), d.colourPanel).toBool();
    w.overlays.normalised = s.value(QStringLiteral("panels/overlaysNormalised"), d.overlays.normalised).toBool();
    RadiometryChoices &r = w.radiometry;
    r.units = static_cast<radiometry::Units>(
        std::clamp(s.value(QStringLiteral("radiometry/units"), 0).toInt(), 0,
                   static_cast<int>(radiometry::Units::RelativeIrradiance)));
    // Kept as a plain number from 0 to 3; a stored 9 becomes 3.
    r.curve = std::clamp(s.value(QStringLiteral("radiometry/toneCurve"), d.radiometry.curve).toInt(), 0, 3);
    r.gamma = s.value(QStringLiteral("radiometry/gamma"), d.radiometry.gamma).toDouble();
    r.hdr = s.value(QStringLiteral("radiometry/hdr"), d.radiometry.hdr).toBool();
    r.hdrCount = s.value(QStringLiteral("radiometry/hdrCount"), d.radiometry.hdrCount).toInt();
    r.hdrRatio = s.value(QStringLiteral("radiometry/hdrRatio"), d.radiometry.hdrRatio).toDouble();
    r.lamp = s.value(QStringLiteral("radiometry/lamp"), d.radiometry.lamp).toString();
    r.responseFrames = s.value(QStringLiteral("radiometry/responseFrames"), d.radiometry.responseFrames).toInt();
    w.markedElements = s.value(QStringLiteral("lines/elements"), d.markedElements).toStringList();
    w.raman.source = static_cast<LaserSource>(
        std::clamp(s.value(QStringLiteral("lines/laserSource"), 0).toInt(), 0, lastLaserSource));
    w.raman.typedNm = s.value(QStringLiteral("lines/laserNm"), d.raman.typedNm).toDouble();
    // Inside an array QSettings puts the array's name and a number from 1 before each key, so
    // index 0 reads overlays/1/file. endArray() has to come before any key outside it is read.
    const int overlays = s.beginReadArray(QStringLiteral("overlays"));
    for (int i = 0; i < overlays; ++i) {
        s.setArrayIndex(i);
        const QString file = s.value(QStringLiteral("file")).toString();
        // An entry without a file name is dropped, so the list can be shorter than the stored
        // count. One without a "shown" key counts as shown.
        if (!file.isEmpty())
            w.overlays.files.push_back({file, s.value(QStringLiteral("shown"), true).toBool()});
    }
    s.endArray();
    const int trends = s.beginReadArray(QStringLiteral("trends"));
    for (int i = 0; i < trends; ++i) {
        s.setArrayIndex(i);
        // The text is kept as written and not parsed here; empty ones are left out.
        if (const QString text = s.value(QStringLiteral("text")).toString(); !text.isEmpty())
            w.trends << text;
    }
    s.endArray();
    return w;
}

void WindowSettingsFile::save(const WindowSettings &w) const
{
    QSettings s(fileName_, QSettings::IniFormat);
    s.setValue(QStringLiteral("region/row"), w.region.row);
    s.setValue(QStringLiteral("region/band"), w.region.band);
    s.setValue(QStringLiteral("region/firstColumn"), w.region.firstColumn);
    s.setValue(QStringLiteral("region/lastColumn"), w.region.lastColumn);
    s.setValue(QStringLiteral("region/tilt"), w.region.tilt);
    // Enums are stored as their numbers, so reordering the enumerators would change what existing
    // files mean.
    s.setValue(QStringLiteral("region/channel"), static_cast<int>(w.channel));
    s.setValue(QStringLiteral("processing/meanCount"), w.processing.meanCount);
    s.setValue(QStringLiteral("processing/smoothing"), w.processing.smoothing);
    s.setValue(QStringLiteral("processing/peakHold"), w.processing.peakHold);
    s.setValue(QStringLiteral("processing/subtractDark"), w.processing.subtractDark);
    s.setValue(QStringLiteral("processing/result"), static_cast<int>(w.processing.result));
    s.setValue(QStringLiteral("processing/captureFrames"), w.captureFrames);
    s.setValue(QStringLiteral("processing/waterfallDepth"), w.waterfallDepth);
    s.setValue(QStringLiteral("peaks/prominence"), w.peaks.minProminence);
    s.setValue(QStringLiteral("peaks/distance"), w.peaks.minDistance);
    s.setValue(QStringLiteral("panels/colour"), w.colourPanel);
    s.setValue(QStringLiteral("panels/overlaysNormalised"), w.overlays.normalised);
    s.setValue(QStringLiteral("radiometry/units"), static_cast<int>(w.radiometry.units));
    s.setValue(QStringLiteral("radiometry/toneCurve"), w.radiometry.curve);
    s.setValue(QStringLiteral("radiometry/gamma"), w.radiometry.gamma);
    s.setValue(QStringLiteral("radiometry/hdr"), w.radiometry.hdr);
    s.setValue(QStringLiteral("radiometry/hdrCount"), w.radiometry.hdrCount);
    s.setValue(QStringLiteral("radiometry/hdrRatio"), w.radiometry.hdrRatio);
    s.setValue(QStringLiteral("radiometry/lamp"), w.radiometry.lamp);
    s.setValue(QStringLiteral("radiometry/responseFrames"), w.radiometry.responseFrames);
    s.setValue(QStringLiteral("lines/elements"), w.markedElements);
    s.setValue(QStringLiteral("lines/laserSource"), static_cast<int>(w.raman.source));
    s.setValue(QStringLiteral("lines/laserNm"), w.raman.typedNm);
    s.remove(QStringLiteral("overlays")); // a shorter list leaves no entries behind
    // The size is passed so that it is written for an empty list too, where no index is ever set.
    s.beginWriteArray(QStringLiteral("overlays"), static_cast<int>(w.overlays.files.size()));
    for (std::size_t i = 0; i < w.overlays.files.size(); ++i) {
        s.setArrayIndex(static_cast<int>(i));
        s.setValue(QStringLiteral("file"), w.overlays.files[i].file);
        s.setValue(QStringLiteral("shown"), w.overlays.files[i].shown);
    }
    s.endArray();
    // Three trends cut to one would otherwise leave trends/2/text and trends/3/text in the file.
    s.remove(QStringLiteral("trends"));
    s.beginWriteArray(QStringLiteral("trends"), static_cast<int>(w.trends.size()));
    for (int i = 0; i < w.trends.size(); ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("text"), w.trends[i]);
    }
    s.endArray();
}

// Looks up the calibration stored for this device at this frame size; the same camera at another
// size is another key. Both pointers may be null when the caller does not want the reason or the
// provenance.
std::optional<measure::Calibration> WindowSettingsFile::calibration(const QString &device, QSize frameSize,
                                                                    QString *refused, instrument::Provenance *made) const
{
    // Calibrations were kept in this settings file before the store; they
    // are carried over from it the first time.
    QString notice;
    const auto opened = instrument::openInstrumentStore(storeFile_, fileName_, &notice);
    if (!opened.store) {
        if (refused)
            *refused = opened.error;
        return std::nullopt;
    }
    // A notice does not stop the lookup, so refused can hold text although a calibration is
    // returned. Callers should judge by the returned value, not by whether refused is empty.
    if (refused && !notice.isEmpty())
        *refused = notice;
    const instrument::InstrumentKey key{device, frameSize};
    const auto stored = opened.store->calibration(key);
    // Nothing stored for the key is not reported as a failure: no reason is set here.
    if (!stored)
        return std::nullopt;
    // Filled as soon as an entry is found, before fittedCalibration() has its turn.
    if (made)
        *made = stored->provenance;
    return instrument::fittedCalibration(*stored, key, refused);
}

// Stores the calibration under its device and frame size, or removes the entry when none is given.
// The result is that of the store's update(), passed on unchanged.
std::optional<QString> WindowSettingsFile::setCalibration(const QString &device, QSize frameSize,
                                                          const std::optional<measure::Calibration> &calibration,
                                                          const profile::ProfileRegion &region,
                                                          const std::optional<wavelength::CalibrationProposal> &proposal) const
{
    const instrument::InstrumentKey key{device, frameSize};
    return instrument::InstrumentStore::update(storeFile_, [&](instrument::InstrumentStore &store) {
        if (!calibration) {
            store.remove(instrument::EntryKind::Calibration, key);
            return;
        }
        instrument::StoredCalibration stored;
        // The points and the degree are taken over, not the coefficients.
        stored.points = calibration->points;
        stored.degree = calibration->degree;
        // The time is in UTC, so entries made in different time zones compare correctly.
        stored.provenance = {QDateTime::currentDateTimeUtc(), QStringLiteral("the profile window's calibration dialog"),
                             {std::nullopt, std::nullopt, region}};
        // A calibration without a proposal leaves the error and the matched lines at their
        // defaults. With one, each matched line is copied with its column, wavelength, residual
        // and emitter, so the entry shows what the fit rests on.
        if (proposal) {
            stored.rmsNm = proposal->rms;
            for (const auto &m : proposal->matched)
                stored.matched.push_back({m.column, m.nm, m.residual, m.emitter});
            stored.provenance.madeFrom =
                QStringLiteral("the profile window's automatic calibration (%1)").arg(proposal->lamp);
        }
        store.setCalibration(key, stored);
    });
}

// Empty when no geometry has been saved yet, as on a first run.
QByteArray WindowSettingsFile::geometry() const
{
    return QSettings(fileName_, QSettings::IniFormat).value(QStringLiteral("window/geometry")).toByteArray();
}

void WindowSettingsFile::setGeometry(const QByteArray &geometry) const
{
    // The temporary QSettings ends with this statement, and its destructor writes the change out.
    QSettings(fileName_, QSettings::IniFormat).setValue(QStringLiteral("window/geometry"), geometry);
}

ServeSettings WindowSettingsFile::serve() const
{
    // Can be const, unlike the one in load(), because no array is read.
    const QSettings s(fileName_, QSettings::IniFormat);
    const ServeSettings d;
    // Filled by position, so the order has to match the fields of ServeSettings.
    return {s.value(QStringLiteral("serve/listen"), d.listen).toString(),
            s.value(QStringLiteral("serve/tokenFile"), d.tokenFile).toString()};
}

// For the token, what is stored is the name of its file, which WindowFeed::listen() reads it from,
// not the token itself.
void WindowSettingsFile::setServe(const ServeSettings &serve) const
{
    QSettings s(fileName_, QSettings::IniFormat);
    s.setValue(QStringLiteral("serve/listen"), serve.listen);
    s.setValue(QStringLiteral("serve/tokenFile"), serve.tokenFile);
}

} // namespace dunel::profile_window
