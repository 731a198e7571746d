#pragma once

#include "controls/control_presets.h"
#include "instrument/entries.h"
#include "instrument/instrument_store.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dunel::presets {

// One device's presets as the instrument store keeps them, read and written
// through the file each time, so that the window and a command keep each
// other's. A store that cannot be read is never written over: saving then
// fails with its one line, and reading finds no presets.
class StoredPresets : public capture::PresetShelf {
public:
    explicit StoredPresets(QString device, QString storeFile = instrument::InstrumentStore::defaultFileName());

    QStringList names() override;
    std::optional<std::vector<capture::ControlSetting>> controlsOf(const QString &name) override;
    std::optional<QString> keep(const QString &name, const std::vector<capture::ControlSetting> &controls) override;

    // The whole preset, with the region the profile window keeps with it.
    std::optional<instrument::Preset> preset(const QString &name);
    // Keeps preset (made now, from madeFrom) in place of one of its name.
    std::optional<QString> keep(instrument::Preset preset, const QString &madeFrom);

    // Why the store could not be read, after a call that found nothing;
    // empty when it could.
    const QString &storeProblem() const { return problem_; }
    const QString &device() const { return device_; }

private:
    std::vector<instrument::Preset> all();

    QString device_;
    QString storeFile_;
    QString problem_;
};

// The store's form of a preset's controls and back.
std::vector<instrument::PresetControl> toStored(const std::vector<capture::ControlSetting> &controls);
std::vector<capture::ControlSetting> fromStored(const std::vector<instrument::PresetControl> &controls);

} // namespace dunel::presets
