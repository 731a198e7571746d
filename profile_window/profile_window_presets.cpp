// The profile window's presets: the camera's controls and the region kept
// under a name for the device, in the instrument store, and applied again.

#include "profile_window/profile_window.h"

#include "controls/control_presets.h"
#include "device/capture_error.h"
#include "presets/stored_presets.h"

#include <QInputDialog>
#include <QMessageBox>

namespace dunel::profile_window {

// Keeps the camera's control settings and the measured region under a name, and puts them back.
// Both directions open the controls through the source and a StoredPresets made for the source's
// device name. savePreset and applyPreset return nothing on success and a message otherwise; the
// two methods that ask get the name from a dialog and pass such a message on through failed.
// Saving reads the controls before it touches the store, so a capture error leaves the stored
// presets as they were.
std::optional<QString> ProfileWindow::savePreset(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("A preset needs a name.");
    instrument::Preset preset;
    preset.name = trimmed;
    preset.region = model_.region();
    try {
        const auto device = source_->openControls();
        preset.controls = presets::toStored(capture::currentControlSettings(*device));
    } catch (const capture::CaptureError &e) {
        return QString::fromUtf8(e.what());
    }
    presets::StoredPresets shelf(source_->deviceName(), settings_.storeFile());
    return shelf.keep(std::move(preset), QStringLiteral("profile window"));
}

std::optional<QString> ProfileWindow::applyPreset(const QString &name)
{
    presets::StoredPresets shelf(source_->deviceName(), settings_.storeFile());
    const auto preset = shelf.preset(name);
    if (!preset) {
        // An empty answer can mean an unknown name or a store with a problem, so the store's own
        // message goes first when it has one.
        if (!shelf.storeProblem().isEmpty())
            return shelf.storeProblem();
        return QStringLiteral("There is no preset '%1' for %2.").arg(name, source_->deviceName());
    }
    capture::RestoredControls applied;
    try {
        const auto device = source_->openControls();
        applied = capture::applyControlSettingsAsPreset(*device, presets::fromStored(preset->controls));
    } catch (const capture::CaptureError &e) {
        return QString::fromUtf8(e.what());
    }
    // The region follows the controls: a capture error above returns before it changes. A preset
    // without a region leaves the current one in place.
    if (preset->region)
        setRegion(*preset->region);
    // Refused controls do not undo the region set above; the caller only gets their names.
    if (!applied.refused.isEmpty())
        return QStringLiteral("Preset '%1': not in force: %2").arg(name, applied.refused.join(QStringLiteral(", ")));
    return std::nullopt;
}

void ProfileWindow::askToSavePreset()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("Save preset"),
                                               QStringLiteral("Keep the camera's controls and the region of %1 as:")
                                                   .arg(source_->deviceName()),
                                               QLineEdit::Normal, QString(), &ok);
    // Cancelling ends here without a message. An accepted empty name goes on to savePreset, which
    // answers that a name is needed.
    if (!ok)
        return;
    if (const auto problem = savePreset(name))
        emit failed(*problem);
}

void ProfileWindow::askToApplyPreset()
{
    presets::StoredPresets shelf(source_->deviceName(), settings_.storeFile());
    const QStringList names = shelf.names();
    if (names.isEmpty()) {
        emit failed(shelf.storeProblem().isEmpty()
                        ? QStringLiteral("There are no presets for %1 yet.").arg(source_->deviceName())
                        : shelf.storeProblem());
        return;
    }
    bool ok = false;
    const QString name = QInputDialog::getItem(this, QStringLiteral("Apply preset"),
                                               QStringLiteral("Preset of %1:").arg(source_->deviceName()), names, 0,
                                               false, &ok);
    if (!ok)
        return;
    if (const auto problem = applyPreset(name))
        emit failed(*problem);
}

} // namespace dunel::profile_window
