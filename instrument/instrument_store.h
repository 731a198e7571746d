#pragma once

#include "instrument/entries.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace dunel::instrument {

// An entry as a list shows it: its kind, what it belongs to (a preset has
// no frame size) and, for a preset, its name.
struct EntryListing {
    EntryKind kind;
    InstrumentKey key;
    QString name;
    Provenance provenance;
};

// What belongs to an instrument, shared by the profile window and every
// headless command: per device and frame size its wavelength calibration,
// dark profile, tone curve and response; per device its named presets. Kept
// in one JSON file. A file that cannot be read as a whole is refused, never
// emptied or written over: the user's calibrations are in it.
class InstrumentStore {
public:
    struct Opened;

    // $XDG_DATA_HOME/dunel/instruments.json (~/.local/share/dunel/...).
    static QString defaultFileName();

    // A missing file is an empty store; a file that is not one (not JSON,
    // not this program's, an entry that does not read) is refused with one
    // line naming the file and what is wrong.
    static Opened open(const QString &fileName);
    // Writes the whole store through a temporary file renamed into place:
    // a crash or a full disk leaves the file as it was. Nothing, or why not.
    std::optional<QString> save() const;
    // Opens, changes and saves at once, so that the window and a command
    // writing one after the other keep each other's entries. Nothing, or
    // the one line that says why nothing was changed.
    static std::optional<QString> update(const QString &fileName, const std::function<void(InstrumentStore &)> &change);

    const QString &fileName() const { return fileName_; }

    std::optional<StoredCalibration> calibration(const InstrumentKey &key) const;
    void setCalibration(const InstrumentKey &key, const StoredCalibration &calibration);
    std::optional<StoredDark> dark(const InstrumentKey &key) const;
    void setDark(const InstrumentKey &key, const StoredDark &dark);
    // Tone curves and responses: their content is the radiometric library's.
    std::optional<StoredObject> toneCurve(const InstrumentKey &key) const;
    void setToneCurve(const InstrumentKey &key, const StoredObject &toneCurve);
    std::optional<StoredObject> response(const InstrumentKey &key) const;
    void setResponse(const InstrumentKey &key, const StoredObject &response);

    std::vector<Preset> presets(const QString &device) const;
    std::optional<Preset> preset(const QString &device, const QString &name) const;
    // Replaces the preset of that name, if there is one.
    void setPreset(const QString &device, const Preset &preset);

    // Every entry, instruments in the order they were first stored.
    std::vector<EntryListing> entries() const;
    // False where there was no such entry. name is a preset's; else unused.
    bool remove(EntryKind kind, const InstrumentKey &key, const QString &name = {});

    // Whether the profile window's old calibrations were carried over.
    bool carriedOver() const { return carriedOver_; }
    void setCarriedOver() { carriedOver_ = true; }

private:
    struct Instrument {
        InstrumentKey key;
        std::optional<StoredCalibration> calibration;
        std::optional<StoredDark> dark;
        std::optional<StoredObject> toneCurve;
        std::optional<StoredObject> response;
    };
    struct DevicePresets {
        QString device;
        std::vector<Preset> presets;
    };

    const Instrument *find(const InstrumentKey &key) const;
    Instrument *find(const InstrumentKey &key);
    Instrument &findOrAdd(const InstrumentKey &key);

    QString fileName_;
    std::vector<Instrument> instruments_;
    std::vector<DevicePresets> presets_;
    bool carriedOver_ = false;
};

struct InstrumentStore::Opened {
    std::optional<InstrumentStore> store;
    QString error; // one line, when there is no store
};

} // namespace dunel::instrument
