/*
 * Reads and writes one device's presets through the instrument store file and converts them to and
 * from control settings. Nothing is cached: each lookup goes through all(), which opens the file
 * anew and records in problem_ whether that worked, so problem_ speaks for the latest lookup only.
 * Both ways of saving end in the same store update and leave problem_ alone.
 */
#include "presets/stored_presets.h"

#include <QDateTime>

#include <utility>

namespace dunel::presets {

StoredPresets::StoredPresets(QString device, QString storeFile)
    : device_(std::move(device))
    , storeFile_(std::move(storeFile))
{
}

std::vector<instrument::Preset> StoredPresets::all()
{
    const auto opened = instrument::InstrumentStore::open(storeFile_);
    problem_ = opened.store ? QString() : opened.error;
    return opened.store ? opened.store->presets(device_) : std::vector<instrument::Preset>{};
}

QStringList StoredPresets::names()
{
    QStringList names;
    for (const instrument::Preset &p : all())
        names << p.name;
    return names;
}

// Takes the first entry with exactly this name, case included. all() hands back a fresh list, so
// the entry can be moved out of it.
std::optional<instrument::Preset> StoredPresets::preset(const QString &name)
{
    for (instrument::Preset &p : all())
        if (p.name == name)
            return std::move(p);
    return std::nullopt;
}

// A preset without controls gives an empty list, an unknown name gives nullopt; callers can tell
// the two apart.
std::optional<std::vector<capture::ControlSetting>> StoredPresets::controlsOf(const QString &name)
{
    const auto found = preset(name);
    if (!found)
        return std::nullopt;
    return fromStored(found->controls);
}

std::optional<QString> StoredPresets::keep(instrument::Preset preset, const QString &madeFrom)
{
    // preset is this function's own copy, so the stamp does not reach the caller's; an earlier
    // stamp in it is replaced.
    preset.provenance.made = QDateTime::currentDateTimeUtc();
    preset.provenance.madeFrom = madeFrom;
    return instrument::InstrumentStore::update(storeFile_,
                                               [&](instrument::InstrumentStore &store) { store.setPreset(device_, preset); });
}

std::optional<QString> StoredPresets::keep(const QString &name, const std::vector<capture::ControlSetting> &controls)
{
    instrument::Preset preset;
    preset.name = name;
    preset.controls = toStored(controls);
    return keep(std::move(preset), QStringLiteral("source dialog"));
}

std::vector<instrument::PresetControl> toStored(const std::vector<capture::ControlSetting> &controls)
{
    std::vector<instrument::PresetControl> stored;
    for (const capture::ControlSetting &c : controls)
        stored.push_back({c.name, c.value});
    return stored;
}

std::vector<capture::ControlSetting> fromStored(const std::vector<instrument::PresetControl> &controls)
{
    std::vector<capture::ControlSetting> settings;
    for (const instrument::PresetControl &c : controls)
        settings.push_back({c.name, c.value});
    return settings;
}

} // namespace dunel::presets
