/*
 * Turns one JSON file into a store held in memory and back, and answers lookups and changes on
 * that copy. open() checks the file from the outside in, first its kind and size, then JSON,
 * format and version, then the entries, and one failure on the way gives a refusal instead of a
 * store. The setters and remove() touch memory alone; nothing reaches the disk until save(), which
 * update() calls after running a change on a freshly opened store. Instruments and presets sit in
 * two separate vectors, searched from the front, so the order of storing is also the order of
 * listing and writing.
 */
#include "instrument/instrument_store.h"

#include "instrument/entry_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace dunel::instrument {
namespace {

// save() writes these two values and open() demands them exactly. Raising the version without
// teaching open() the older layout makes it refuse the files users already have.
const QString formatName = QStringLiteral("dunel instrument store");
constexpr int formatVersion = 1;
// A store of a few hundred entries is well under a megabyte; anything far
// larger is not one, and is not read into memory.
constexpr qint64 largestFile = 256LL * 1024 * 1024;

// Names an instrument in error lines, for example "cam" at 1280x720, with the quotes around the
// device name.
QString keyText(const InstrumentKey &key)
{
    return QStringLiteral("\"%1\" at %2x%3").arg(key.device).arg(key.frameSize.width()).arg(key.frameSize.height());
}

// Reads one optional part of an instrument. An absent key and a JSON null both mean that nothing
// is stored, while a value of another type is an error, so damage is not mistaken for an empty
// slot. where names the instrument and goes in front of the message.
template <typename Entry, typename Read>
std::optional<Entry> readSlot(const QJsonObject &o, const QString &slot, Read read, const QString &where)
{
    if (!o.contains(slot) || o.value(slot).isNull())
        return std::nullopt;
    if (!o.value(slot).isObject())
        throw EntryUnreadable{QStringLiteral("%1 %2 is not an object").arg(where, slot)};
    try {
        return read(o.value(slot).toObject());
    } catch (const EntryUnreadable &e) {
        // The reader knows what is wrong but not where, so the instrument and the slot are added
        // here: a bad dark reads as "cam" at 1280x720 dark: and then the reason.
        throw EntryUnreadable{QStringLiteral("%1 %2: %3").arg(where, slot, e.why)};
    }
}

// The counterpart of readSlot: an empty slot writes no key at all, which reads back as nothing
// stored. save() relies on this when it counts the keys of an instrument. The overload of toJson
// is chosen by the entry's type.
template <typename Entry>
void writeSlot(QJsonObject &o, const QString &slot, const std::optional<Entry> &entry)
{
    if (entry)
        o.insert(slot, toJson(*entry));
}

} // namespace

QString InstrumentStore::defaultFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/dunel/instruments.json");
}

InstrumentStore::Opened InstrumentStore::open(const QString &fileName)
{
    InstrumentStore store;
    store.fileName_ = fileName;
    const auto refuse = [&fileName](const QString &why) {
        return Opened{std::nullopt, QStringLiteral("the instrument store %1 is not used, and left as it is: %2")
                                        .arg(fileName, why)};
    };
    QFile file(fileName);
    // The empty store already carries its file name, so a later save() creates the file there.
    if (!file.exists())
        return {std::move(store), {}};
    // A folder passes the check for existence too, so it is turned away here with a clear reason.
    if (!QFileInfo(fileName).isFile())
        return refuse(QStringLiteral("it is not a regular file"));
    // This has to come before readAll(), which takes the whole file into memory.
    if (file.size() > largestFile)
        return refuse(QStringLiteral("it is far too large to be one"));
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError)
        return refuse(QStringLiteral("not JSON at byte %1 (%2)").arg(parse.offset).arg(parse.errorString()));
    // A missing or non-string format reads as an empty string, so it fails the comparison like a
    // wrong one.
    if (!document.isObject() || document.object().value(QStringLiteral("format")).toString() != formatName)
        return refuse(QStringLiteral("it is not a dunel instrument store"));
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    // Compared as a double so that a version of 1.5 is refused rather than cut down to 1. A
    // version written as the string "1" is refused as well.
    if (!version.isDouble() || version.toDouble() != formatVersion)
        return refuse(QStringLiteral("its version %1 is not %2, the one this program reads")
                          .arg(version.toVariant().toString())
                          .arg(formatVersion));
    try {
        // A file without this key reads as not yet carried over.
        store.carriedOver_ = root.value(QStringLiteral("carried_over_window_calibrations")).toBool();
        for (const QJsonValue &value : root.value(QStringLiteral("instruments")).toArray()) {
            // A value that is not an object becomes an empty one here, and so ends at the check
            // for a device name below.
            const QJsonObject o = value.toObject();
            const QString device = o.value(QStringLiteral("device")).toString();
            // toInt() gives 0 for a missing value, for text and for a fraction such as 640.5, so
            // the check for sizes above 0 catches all of these.
            const int width = o.value(QStringLiteral("width")).toInt();
            const int height = o.value(QStringLiteral("height")).toInt();
            if (device.isEmpty() || width <= 0 || height <= 0)
                throw EntryUnreadable{QStringLiteral("an instrument without a device name or frame size")};
            Instrument instrument{{device, {width, height}}, {}, {}, {}, {}};
            const QString where = keyText(instrument.key);
            // find() returns the first match, so a second instrument with the same key could not
            // be reached and its entries would be hidden. The instruments read so far are already
            // in the store, which is what makes this check work.
            if (store.find(instrument.key))
                throw EntryUnreadable{QStringLiteral("%1 is there twice").arg(where)};
            instrument.calibration =
                readSlot<StoredCalibration>(o, QStringLiteral("calibration"), calibrationFromJson, where);
            instrument.dark = readSlot<StoredDark>(o, QStringLiteral("dark"), darkFromJson, where);
            instrument.toneCurve = readSlot<StoredObject>(o, QStringLiteral("tone_curve"), storedObjectFromJson, where);
            instrument.response = readSlot<StoredObject>(o, QStringLiteral("response"), storedObjectFromJson, where);
            store.instruments_.push_back(std::move(instrument));
        }
        for (const QJsonValue &value : root.value(QStringLiteral("presets")).toArray()) {
            const QJsonObject o = value.toObject();
            DevicePresets device{o.value(QStringLiteral("device")).toString(), {}};
            if (device.device.isEmpty())
                throw EntryUnreadable{QStringLiteral("presets without a device name")};
            // An absent list gives an empty array, so the device is kept with no presets.
            for (const QJsonValue &preset : o.value(QStringLiteral("presets")).toArray()) {
                try {
                    device.presets.push_back(presetFromJson(preset.toObject()));
                } catch (const EntryUnreadable &e) {
                    throw EntryUnreadable{QStringLiteral("a preset of \"%1\": %2").arg(device.device, e.why)};
                }
            }
            store.presets_.push_back(std::move(device));
        }
    } catch (const EntryUnreadable &e) {
        // The partly filled store is dropped with this return; the caller gets the reason and no
        // entries at all.
        return refuse(e.why);
    }
    return {std::move(store), {}};
}

std::optional<QString> InstrumentStore::save() const
{
    QJsonArray instruments;
    for (const Instrument &instrument : instruments_) {
        QJsonObject o{{QStringLiteral("device"), instrument.key.device},
                      {QStringLiteral("width"), instrument.key.frameSize.width()},
                      {QStringLiteral("height"), instrument.key.frameSize.height()}};
        writeSlot(o, QStringLiteral("calibration"), instrument.calibration);
        writeSlot(o, QStringLiteral("dark"), instrument.dark);
        writeSlot(o, QStringLiteral("tone_curve"), instrument.toneCurve);
        writeSlot(o, QStringLiteral("response"), instrument.response);
        // Device, width and height make three keys, so an instrument with one stored dark has
        // four. One whose slots were all cleared by remove() stays at three and is left out of the
        // file.
        if (o.size() > 3)
            instruments.append(o);
    }
    QJsonArray presets;
    for (const DevicePresets &device : presets_) {
        QJsonArray list;
        for (const Preset &preset : device.presets)
            list.append(toJson(preset));
        // Likewise a device whose last preset was removed disappears from the file.
        if (!list.isEmpty())
            presets.append(QJsonObject{{QStringLiteral("device"), device.device}, {QStringLiteral("presets"), list}});
    }
    const QJsonObject root{{QStringLiteral("format"), formatName},
                           {QStringLiteral("version"), formatVersion},
                           {QStringLiteral("carried_over_window_calibrations"), carriedOver_},
                           {QStringLiteral("instruments"), instruments},
                           {QStringLiteral("presets"), presets}};
    const QString folder = QFileInfo(fileName_).absolutePath();
    // mkpath() also succeeds when the folder is already there, so this matters mainly for the
    // first save.
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot write the instrument store %1: cannot make the folder %2").arg(fileName_, folder);
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the instrument store %1: %2").arg(fileName_, file.errorString());
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // The target is replaced in commit(), not in write(). After a short write commit() is not
    // reached, and the QSaveFile throws its temporary file away when it goes out of scope.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("cannot write the instrument store %1: %2").arg(fileName_, file.errorString());
    return std::nullopt;
}

// change gets a store read from the file at this moment, not one the caller may hold, so a store
// opened earlier does not see the result. It is called before this function returns, and not at
// all when the file is refused. Whatever it changed is lost if save() fails.
std::optional<QString> InstrumentStore::update(const QString &fileName,
                                               const std::function<void(InstrumentStore &)> &change)
{
    Opened opened = open(fileName);
    if (!opened.store)
        return opened.error;
    change(*opened.store);
    return opened.store->save();
}

// Gives nullptr for an unknown key. The pointer leads into instruments_, so adding an instrument
// can leave it dangling.
const InstrumentStore::Instrument *InstrumentStore::find(const InstrumentKey &key) const
{
    const auto at = std::find_if(instruments_.begin(), instruments_.end(),
                                 [&key](const Instrument &instrument) { return instrument.key == key; });
    return at == instruments_.end() ? nullptr : &*at;
}

InstrumentStore::Instrument *InstrumentStore::find(const InstrumentKey &key)
{
    const auto at = std::find_if(instruments_.begin(), instruments_.end(),
                                 [&key](const Instrument &instrument) { return instrument.key == key; });
    return at == instruments_.end() ? nullptr : &*at;
}

// The reference stays good until another instrument is added, since the vector may then move its
// elements. The setters below assign through it at once and do not keep it.
InstrumentStore::Instrument &InstrumentStore::findOrAdd(const InstrumentKey &key)
{
    if (Instrument *found = find(key))
        return *found;
    instruments_.push_back({key, {}, {}, {}, {}});
    return instruments_.back();
}

// An unknown instrument and a known one with an empty slot give the same answer, nothing. The
// caller gets a copy, so changing it does not change the store; the other getters work the same
// way.
std::optional<StoredCalibration> InstrumentStore::calibration(const InstrumentKey &key) const
{
    const Instrument *instrument = find(key);
    return instrument ? instrument->calibration : std::nullopt;
}

void InstrumentStore::setCalibration(const InstrumentKey &key, const StoredCalibration &calibration)
{
    findOrAdd(key).calibration = calibration;
}

std::optional<StoredDark> InstrumentStore::dark(const InstrumentKey &key) const
{
    const Instrument *instrument = find(key);
    return instrument ? instrument->dark : std::nullopt;
}

void InstrumentStore::setDark(const InstrumentKey &key, const StoredDark &dark)
{
    findOrAdd(key).dark = dark;
}

std::optional<StoredObject> InstrumentStore::toneCurve(const InstrumentKey &key) const
{
    const Instrument *instrument = find(key);
    return instrument ? instrument->toneCurve : std::nullopt;
}

void InstrumentStore::setToneCurve(const InstrumentKey &key, const StoredObject &toneCurve)
{
    findOrAdd(key).toneCurve = toneCurve;
}

std::optional<StoredObject> InstrumentStore::response(const InstrumentKey &key) const
{
    const Instrument *instrument = find(key);
    return instrument ? instrument->response : std::nullopt;
}

void InstrumentStore::setResponse(const InstrumentKey &key, const StoredObject &response)
{
    findOrAdd(key).response = response;
}

// Gives a copy of the list, empty for a device without presets.
std::vector<Preset> InstrumentStore::presets(const QString &device) const
{
    for (const DevicePresets &d : presets_) {
        if (d.device == device)
            return d.presets;
    }
    return {};
}

std::optional<Preset> InstrumentStore::preset(const QString &device, const QString &name) const
{
    for (const Preset &p : presets(device)) {
        if (p.name == name)
            return p;
    }
    return std::nullopt;
}

void InstrumentStore::setPreset(const QString &device, const Preset &preset)
{
    auto d = std::find_if(presets_.begin(), presets_.end(), [&device](const DevicePresets &p) { return p.device == device; });
    if (d == presets_.end()) {
        presets_.push_back({device, {}});
        // push_back() may have moved the elements, so the iterator from the search is replaced by
        // one to the new last element.
        d = presets_.end() - 1;
    }
    const auto same = std::find_if(d->presets.begin(), d->presets.end(),
                                   [&preset](const Preset &p) { return p.name == preset.name; });
    // An existing preset is overwritten in place and keeps its position in the list; the names are
    // compared exactly, including case.
    if (same == d->presets.end())
        d->presets.push_back(preset);
    else
        *same = preset;
}

// Within an instrument the order is calibration, dark, tone curve, response; the presets of all
// devices follow after the last instrument. Empty slots give no listing.
std::vector<EntryListing> InstrumentStore::entries() const
{
    std::vector<EntryListing> list;
    for (const Instrument &i : instruments_) {
        if (i.calibration)
            list.push_back({EntryKind::Calibration, i.key, {}, i.calibration->provenance});
        if (i.dark)
            list.push_back({EntryKind::Dark, i.key, {}, i.dark->provenance});
        if (i.toneCurve)
            list.push_back({EntryKind::ToneCurve, i.key, {}, i.toneCurve->provenance});
        if (i.response)
            list.push_back({EntryKind::Response, i.key, {}, i.response->provenance});
    }
    for (const DevicePresets &d : presets_) {
        // The key of a preset has the device alone, with a default frame size; remove() compares
        // just the device for this kind, so a listing's key and name can be handed back to it.
        for (const Preset &p : d.presets)
            list.push_back({EntryKind::Preset, {d.device, {}}, p.name, p.provenance});
    }
    return list;
}

// Clears one entry in memory; the caller still has to save. The emptied instrument or device stays
// in its vector, where entries() shows nothing for it and save() skips it.
bool InstrumentStore::remove(EntryKind kind, const InstrumentKey &key, const QString &name)
{
    if (kind == EntryKind::Preset) {
        for (DevicePresets &d : presets_) {
            if (d.device != key.device)
                continue;
            const auto removed = std::erase_if(d.presets, [&name](const Preset &p) { return p.name == name; });
            return removed > 0;
        }
        return false;
    }
    Instrument *found = find(key);
    if (!found)
        return false;
    Instrument &instrument = *found;
    // A generic lambda because the slots are optionals of different types. Whether there was an
    // entry has to be noted before reset() wipes it out.
    const auto clear = [](auto &slot) {
        const bool had = slot.has_value();
        slot.reset();
        return had;
    };
    switch (kind) {
    case EntryKind::Calibration:
        return clear(instrument.calibration);
    case EntryKind::Dark:
        return clear(instrument.dark);
    case EntryKind::ToneCurve:
        return clear(instrument.toneCurve);
    case EntryKind::Response:
        return clear(instrument.response);
    // Presets have returned above; this case is here to complete the switch.
    case EntryKind::Preset:
        break;
    }
    return false;
}

} // namespace dunel::instrument
