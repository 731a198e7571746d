#pragma once

#include "controls/control_device.h"
#include "controls/control_presets.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace dunel::dialogs {

// The source's own settings, built from whatever controls the device lists:
// one tab per control class, one row per control. A change goes to the
// device at once; afterwards every control is read back, so a value the
// driver rounded, or a control another one switched on or off, shows as the
// device has it. Errors go out through failed(); the dialog shows no message
// box of its own.
//
// Every widget of a control is named "control_<id>" (id in decimal); an
// integer control has a QSlider and a QSpinBox of that name, or a QLineEdit
// when its range does not fit an int.
//
// Given a shelf of the device's presets, a row below the controls saves the
// controls as they are under a name ("presetName", "savePreset") and applies
// a saved one ("applyPreset"): the automatics first, every value read back,
// what is not in force said through failed().
class SourceDialog : public QDialog {
    Q_OBJECT
public:
    SourceDialog(const QString &deviceName, capture::ControlDevice &device, QWidget *parent = nullptr,
                 capture::PresetShelf *presets = nullptr);
    ~SourceDialog() override;

    // Writes the default of every control that can take one now: read-only,
    // inactive and button controls are left alone.
    void resetToDefaults();
    // The preset row's two actions, by the name in its box.
    void savePreset();
    void applyPreset();

signals:
    void failed(const QString &message);

private:
    struct Editor {
        capture::ControlInfo info;
        QLabel *label = nullptr;
        QSlider *slider = nullptr;
        QSpinBox *spin = nullptr;
        QLineEdit *edit = nullptr;
        QCheckBox *check = nullptr;
        QComboBox *combo = nullptr;
        QPushButton *button = nullptr;
        std::int64_t shown = 0;
    };

    QWidget *makeEditor(Editor &editor);
    void applyInfo(Editor &editor, const capture::ControlInfo &info);
    void showValue(Editor &editor, std::int64_t value);
    void write(std::uint32_t id, std::int64_t value);
    void lineEdited(std::uint32_t id);
    // Reads every control back into its widgets without writing; returns the
    // first failure, empty when all went well.
    QString refresh();
    QWidget *makePresetRow();

    capture::ControlDevice &device_;
    capture::PresetShelf *presets_ = nullptr;
    QComboBox *presetName_ = nullptr;
    std::map<std::uint32_t, Editor> editors_;
};

} // namespace dunel::dialogs
