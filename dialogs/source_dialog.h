#pragma once

#include "controls/control_device.h"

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
class SourceDialog : public QDialog {
    Q_OBJECT
public:
    SourceDialog(const QString &deviceName, capture::ControlDevice &device, QWidget *parent = nullptr);
    ~SourceDialog() override;

    // Writes the default of every control that can take one now: read-only,
    // inactive and button controls are left alone.
    void resetToDefaults();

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

    capture::ControlDevice &device_;
    std::map<std::uint32_t, Editor> editors_;
};

} // namespace dunel::dialogs
