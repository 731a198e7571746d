/*
 * Checks the store that keeps instrument entries in one JSON file, using real files in temporary
 * directories. update applies a callback to what the file holds and saves the result, returning an
 * error text or nothing; open reads the file back, giving either a store or an error. Entries are
 * found by device name and frame size, presets by device and preset name. openInstrumentStore goes
 * further and takes over calibrations from an older settings file, which must happen a single time
 * even though that file stays in place.
 */
#include "instrument/instrument_store.h"
#include "instrument/shared_store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace dunel::instrument;

namespace {

// A file that cannot be opened reads as empty.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing truncates, so nothing of an earlier case remains, and the file is closed on
// return, before the store reads it. The helper returns void because ASSERT_TRUE needs that; a
// failure there leaves this function only, not the test that called it.
void write(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The 250 ms and the tilt of 0.015 give a round trip through JSON some fractions to lose.
Provenance madeAt(const char *from, double exposure)
{
    dunel::profile::ProfileRegion region;
    region.row = 200;
    region.band = 5;
    region.firstColumn = 10;
    region.lastColumn = 630;
    region.tilt = 0.015;
    region.channel = dunel::profile::Channel::Luma;
    return {QDateTime(QDate(2026, 12, 21), QTime(14, 30, 5, 250), Qt::UTC), QString::fromUtf8(from),
            {exposure, 200.0, region}};
}

const InstrumentKey camera{QStringLiteral("UVC Camera (046d:0825): usb-0000:00:14.0-1"), {1280, 720}};
// Has to stay below camera: globals in one file are initialised from top to bottom, and this one
// copies camera's device name.
const InstrumentKey sameCameraSmall{camera.device, {640, 480}};

} // namespace

// Every kind of entry comes back as it was stored, and a later update by
// someone else keeps what it does not touch.
TEST(InstrumentStore, KeepsEveryEntryAcrossSaveAndOpen)
{
    QTemporaryDir dir;
    // Neither data nor data/dunel exists yet, so the first update has to create the folders as
    // well as the file.
    const QString file = dir.filePath(QStringLiteral("data/dunel/instruments.json"));
    StoredCalibration calibration{{{100.25, 404.656}, {900, 546.074}, {1500, 611.6}}, 2,
                                  {{100.25, 404.656, -0.03, QStringLiteral("Hg")}, {900, 546.074, 0.02, QStringLiteral("Hg")}},
                                  0.031, madeAt("dunel calibrate --lamp=cfl", 100)};
    // The middle column has no value. It must come back as absent, not as 0 and not dropped, or
    // 2.25 would move to another column.
    StoredDark dark{10, {1.5, std::nullopt, 2.25}, 20, QStringLiteral("linear"), madeAt("dunel dark", 300)};
    dark.provenance.settings.gain = std::nullopt; // a camera without gain
    // Response and tone curve both take a JSON object with its provenance, so this one value
    // serves for the two of them.
    StoredObject response{QJsonObject{{QStringLiteral("values"), QJsonArray{0.5, 1.0}}}, madeAt("dunel response", 50)};
    Preset preset{QStringLiteral("lab bench"),
                  {{QStringLiteral("auto_exposure"), QStringLiteral("manual_mode")},
                   {QStringLiteral("exposure_time_absolute"), QStringLiteral("300")}},
                  std::nullopt, madeAt("Source dialog", 300)};
    preset.provenance.made = QDateTime(); // time unknown
    ASSERT_EQ(InstrumentStore::update(file,
                                      [&](InstrumentStore &store) {
                                          store.setCalibration(camera, calibration);
                                          store.setDark(camera, dark);
                                          store.setResponse(sameCameraSmall, response);
                                          store.setPreset(camera.device, preset);
                                      }),
              std::nullopt);
    ASSERT_EQ(InstrumentStore::update(file, [&](InstrumentStore &store) { store.setToneCurve(camera, response); }),
              std::nullopt);

    // A fresh open makes the comparisons run against what reached the disk, not against the
    // objects the callbacks changed.
    const auto opened = InstrumentStore::open(file);
    ASSERT_TRUE(opened.store) << opened.error.toStdString();
    const InstrumentStore &store = *opened.store;
    EXPECT_EQ(store.calibration(camera), calibration);
    EXPECT_EQ(store.dark(camera), dark);
    EXPECT_EQ(store.response(sameCameraSmall), response);
    EXPECT_EQ(store.toneCurve(camera), response);
    EXPECT_EQ(store.preset(camera.device, QStringLiteral("lab bench")), preset);
    EXPECT_FALSE(store.calibration(sameCameraSmall)) << "per frame size";
    EXPECT_FALSE(store.response(camera));
    // The name must match as a whole; the same camera without its port at the end counts as
    // another device.
    EXPECT_FALSE(store.dark({QStringLiteral("UVC Camera (046d:0825)"), {1280, 720}})) << "per device name";
    // The calibration, dark and tone curve of camera, the response at the small size, and the
    // preset make five.
    EXPECT_EQ(store.entries().size(), 5u);

    // Saving a preset of the same name replaces it; removing leaves the rest.
    preset.controls.pop_back();
    // The preset now has one control fewer, so merging it into the old one, instead of replacing
    // it, would show up below as a leftover exposure control.
    ASSERT_EQ(InstrumentStore::update(file,
                                      [&](InstrumentStore &s) {
                                          s.setPreset(camera.device, preset);
                                          EXPECT_TRUE(s.remove(EntryKind::Dark, camera));
                                          // remove tells whether there was something to remove,
                                          // and its effect is seen at once by the next call in the
                                          // same callback.
                                          EXPECT_FALSE(s.remove(EntryKind::Dark, camera));
                                          EXPECT_FALSE(s.remove(EntryKind::Preset, camera, QStringLiteral("other")));
                                      }),
              std::nullopt);
    const auto again = InstrumentStore::open(file);
    ASSERT_TRUE(again.store);
    // Comparing the whole list also rules out a second preset under the same name.
    EXPECT_EQ(again.store->presets(camera.device), std::vector<Preset>{preset});
    EXPECT_FALSE(again.store->dark(camera));
    EXPECT_EQ(again.store->calibration(camera), calibration);
}

// A file that is not a whole store is refused in one line naming it and
// left byte for byte as it was, even when something is to be stored.
TEST(InstrumentStore, RefusesADamagedFileAndLeavesIt)
{
    QTemporaryDir dir;
    // The place marker takes a dark entry, whose own marker takes the list of values, so the inner
    // text is filled in first.
    const QString valid = QStringLiteral(R"({"format":"dunel instrument store","version":1,"instruments":[)"
                                         R"({"device":"cam","width":640,"height":480,"dark":%1}]})");
    const QString darkEntry = QStringLiteral(
        R"({"made":null,"made_from":"x","settings":{},"first_column":0,"frames":1,"units":"counts","values":%1})");
    // Each row is damaged at a different depth, from bytes that do not parse to a single bad value
    // inside an entry. The first keeps 60 bytes, which end just after the key "instruments" and
    // before its colon.
    const struct {
        const char *what;
        QByteArray bytes;
        const char *said;
    } cases[] = {
        {"cut short", valid.arg(darkEntry.arg(QStringLiteral("[1,2]"))).toUtf8().left(60), "not JSON"},
        {"another program's JSON", R"({"instruments":[]})", "not a dunel instrument store"},
        {"a later version", R"({"format":"dunel instrument store","version":7})", "version 7"},
        {"a value that is no number", valid.arg(darkEntry.arg(QStringLiteral(R"([1,"n/a"])"))).toUtf8(),
         "\"cam\" at 640x480 dark"},
        {"a field missing", valid.arg(QStringLiteral(R"({"made":null})")).toUtf8(), "made_from is missing"},
        {"an empty file", "", "not JSON"},
    };
    const QString file = dir.filePath(QStringLiteral("instruments.json"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write(file, c.bytes);
        const auto opened = InstrumentStore::open(file);
        EXPECT_FALSE(opened.store);
        EXPECT_TRUE(opened.error.contains(file)) << opened.error.toStdString();
        EXPECT_TRUE(opened.error.contains(QString::fromUtf8(c.said))) << opened.error.toStdString();
        EXPECT_FALSE(opened.error.contains(QLatin1Char('\n')));
        // Getting the same error as open shows that update stopped at reading, before the
        // callback's change could be saved.
        const auto failed = InstrumentStore::update(
            file, [](InstrumentStore &store) { store.setDark(camera, StoredDark{}); });
        EXPECT_EQ(failed, opened.error);
        EXPECT_EQ(readAll(file), c.bytes) << "never written over";
        // There is no none.ini, so nothing can be carried over. This way in must also refuse, and
        // not begin a new store in place of the damaged file.
        EXPECT_FALSE(openInstrumentStore(file, dir.filePath(QStringLiteral("none.ini"))).store);
        EXPECT_EQ(readAll(file), c.bytes);
    }
    // The same layout with a good value reads: the cases above fail for
    // their fault, not for the layout.
    write(file, valid.arg(darkEntry.arg(QStringLiteral("[1,null]"))).toUtf8());
    // null is a legal value in the list, a column without a reading, while the text "n/a" above is
    // not.
    EXPECT_TRUE(InstrumentStore::open(file).store);
}

// The calibrations the profile window kept in its settings file come over
// once, under the same device and frame size; one removed later stays gone.
TEST(InstrumentStore, CarriesTheWindowsOldCalibrationsOverOnce)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("profile-window.ini"));
    const QString file = dir.filePath(QStringLiteral("instruments.json"));
    const auto oldEntry = [&](const QString &device, const char *size, int degree,
                              std::vector<std::pair<double, double>> points) {
        // The object lives for one call, and its destructor writes the settings out, so the file
        // is complete before the store looks at it.
        QSettings settings(ini, QSettings::IniFormat);
        // The device name is encoded because a slash would split the group into further levels.
        // Both parts go into one arg call: an encoded slash is %2F, and a second, chained call
        // would replace the %2 in it.
        settings.beginGroup(QStringLiteral("calibration/%1/%2")
                                .arg(QString::fromLatin1(QUrl::toPercentEncoding(device)), QLatin1String(size)));
        settings.setValue(QStringLiteral("degree"), degree);
        settings.beginWriteArray(QStringLiteral("points"));
        for (std::size_t i = 0; i < points.size(); ++i) {
            settings.setArrayIndex(static_cast<int>(i));
            settings.setValue(QStringLiteral("column"), points[i].first);
            settings.setValue(QStringLiteral("wavelength"), points[i].second);
        }
        settings.endArray();
        settings.endGroup();
    };
    oldEntry(camera.device, "1280x720", 2, {{100, 404.66}, {900, 546.07}, {1500, 611.6}});
    oldEntry(QStringLiteral("Simulated spectrometer"), "640x480", 1, {{30, 435.83}, {300, 611.6}});
    // Points no fit accepts are carried over too (nothing is lost), and
    // refused with their reason when used.
    oldEntry(QStringLiteral("cam"), "320x240", 1, {{10, 1e308}, {200, 1.7e308}});
    {
        // A setting outside the calibration group: the notice below must still count 3.
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("region/row"), 7);
    }

    QString notice;
    // The store file does not exist yet, which is when the old calibrations are taken over.
    auto opened = openInstrumentStore(file, ini, &notice);
    ASSERT_TRUE(opened.store) << opened.error.toStdString();
    EXPECT_TRUE(notice.startsWith(QStringLiteral("3 wavelength calibrations carried over"))) << notice.toStdString();
    const auto carried = opened.store->calibration(camera);
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->degree, 2);
    // A curve of degree 2 through three points meets them exactly, so column 900 must give back
    // its own wavelength.
    const auto fit = fittedCalibration(*carried, camera);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->wavelengthAt(900), 546.07, 1e-9);
    EXPECT_TRUE(carried->provenance.madeFrom.contains(ini));
    const InstrumentKey simulated{QStringLiteral("Simulated spectrometer"), {640, 480}};
    EXPECT_TRUE(opened.store->calibration(simulated));
    const InstrumentKey bad{QStringLiteral("cam"), {320, 240}};
    QString refused;
    ASSERT_TRUE(opened.store->calibration(bad));
    EXPECT_FALSE(fittedCalibration(*opened.store->calibration(bad), bad, &refused));
    EXPECT_TRUE(refused.contains(QStringLiteral("\"cam\" at 320x240"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("outside"))) << refused.toStdString();

    ASSERT_EQ(InstrumentStore::update(file, [&](InstrumentStore &s) { s.remove(EntryKind::Calibration, camera); }),
              std::nullopt);
    // Cleared so that an empty notice afterwards means the second open reported nothing.
    notice.clear();
    opened = openInstrumentStore(file, ini, &notice);
    ASSERT_TRUE(opened.store);
    EXPECT_FALSE(opened.store->calibration(camera)) << "read once: a removed one does not come back";
    // Still present because it is read from the store file, not carried over again.
    EXPECT_TRUE(opened.store->calibration(simulated));
    EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
}
