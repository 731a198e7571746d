/*
 * Builds an editor for the controls a device lists, with one tab per control class, and writes
 * changes to the device while the dialog is open. A user's change goes from the widget's signal
 * through write() to the device, and refresh() then reads the controls back, so the dialog shows
 * what the driver made of it. Reset and presets write several controls and end in the same
 * refresh(). editors_ ties each control id to its widgets; applyInfo() and showValue() update
 * these with signals blocked, so reading back does not write again. Errors are reported through
 * failed().
 */
#include "dialogs/source_dialog.h"

#include "device/capture_error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <limits>

namespace dunel::dialogs {

namespace {

constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

int toInt(std::int64_t v)
{
    // Saturates instead of wrapping: 5000000000 becomes 2147483647.
    return static_cast<int>(std::clamp(v, kIntMin, kIntMax));
}

bool fitsInt(const capture::ControlInfo &info)
{
    // An empty range, with the minimum above the maximum, also fails the test; such a control gets
    // the text field, which applyInfo() then disables.
    return info.minimum >= kIntMin && info.maximum <= kIntMax && info.minimum <= info.maximum;
}

// About a tenth of the range, on the control's own step. Worked unsigned: a
// device may answer with a range as wide as 64 bits, or an empty one.
int pageStepOf(const capture::ControlInfo &info)
{
    // A step of zero or less counts as 1, which also keeps the division below from dividing by
    // zero.
    const auto step = static_cast<std::uint64_t>(std::max<std::int64_t>(info.step, 1));
    // The unsigned difference is right for negative minimums too: -10 to 10 gives 20.
    const std::uint64_t span = info.maximum > info.minimum
        ? static_cast<std::uint64_t>(info.maximum) - static_cast<std::uint64_t>(info.minimum)
        : 0;
    // At least one step: 0 to 255 by 1 gives 25 steps, while 0 to 100 by 30 gives 10 / 30 = 0,
    // raised to 1, so a page is 30.
    const std::uint64_t pages = std::max<std::uint64_t>(span / 10 / step, 1);
    const auto most = static_cast<std::uint64_t>(kIntMax);
    // Compared by division, because the product itself could overflow before it was checked.
    return pages > most / step ? static_cast<int>(most) : static_cast<int>(pages * step);
}

QString objectNameFor(std::uint32_t id)
{
    // For an integer control the slider and the spin box share this name, so a lookup has to give
    // the widget type as well.
    return QStringLiteral("control_%1").arg(id);
}

QString messageOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

SourceDialog::SourceDialog(const QString &deviceName, capture::ControlDevice &device, QWidget *parent,
                           capture::PresetShelf *presets)
    : QDialog(parent)
    , device_(device)
    , presets_(presets)
{
    setModal(true);
    setWindowTitle(tr("%1 – Source").arg(deviceName));

    auto *layout = new QVBoxLayout(this);
    QString firstError;

    std::vector<capture::ControlInfo> list;
    try {
        // A failure leaves the list empty; firstError then tells an unreadable device from one
        // without controls.
        list = device_.controls();
    } catch (const std::exception &e) {
        firstError = messageOf(e);
    }

    if (list.empty()) {
        auto *none = new QLabel(firstError.isEmpty() ? tr("This source has no adjustable controls.")
                                                     : tr("The controls of this source cannot be read."),
                                this);
        none->setObjectName(QStringLiteral("noControls"));
        layout->addWidget(none);
    } else {
        auto *tabs = new QTabWidget(this);
        tabs->setObjectName(QStringLiteral("controlClasses"));
        std::map<std::uint32_t, QFormLayout *> forms;
        for (const capture::ControlInfo &info : list) {
            // A reference into the map: a class seen for the first time yields a null pointer
            // here, and the assignment below stores its new form. Tabs thus follow the order in
            // which the device first names each class.
            QFormLayout *&form = forms[info.controlClass];
            if (!form) {
                auto *page = new QWidget;
                form = new QFormLayout(page);
                auto *scroll = new QScrollArea;
                scroll->setWidgetResizable(true);
                scroll->setWidget(page);
                tabs->addTab(scroll, info.className);
            }
            Editor &editor = editors_[info.id];
            editor.info = info;
            QWidget *field = makeEditor(editor);
            // A button carries its name on itself, so its row gets no label.
            if (editor.button) {
                form->addRow(QString(), field);
            } else {
                editor.label = new QLabel(info.name);
                editor.label->setBuddy(field);
                form->addRow(editor.label, field);
            }
            // The range goes in before the value: a new slider or spin box runs from 0 to 99 and
            // would cut a value of 128 down to 99.
            applyInfo(editor, info);

            // The default stands in when the value cannot be read. Only the first error is kept,
            // so a device that fails on every control gives one report.
            std::int64_t v = info.defaultValue;
            if (info.type != capture::ControlType::Button) {
                try {
                    v = device_.value(info.id);
                } catch (const std::exception &e) {
                    if (firstError.isEmpty())
                        firstError = messageOf(e);
                }
            }
            showValue(editor, v);
        }
        layout->addWidget(tabs);
        resize(520, 560);
    }

    // presets_ may be null, in which case there is no preset row and presetName_ is not created.
    if (presets_ && !editors_.empty())
        layout->addWidget(makePresetRow());

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *reset = buttons->addButton(tr("Reset to defaults"), QDialogButtonBox::ResetRole);
    reset->setObjectName(QStringLiteral("resetToDefaults"));
    reset->setEnabled(!editors_.empty());
    connect(reset, &QPushButton::clicked, this, &SourceDialog::resetToDefaults);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Nobody can be connected to failed() while the constructor runs; the
    // report goes out once the dialog's event loop is running.
    if (!firstError.isEmpty())
        QTimer::singleShot(0, this, [this, firstError] { emit failed(firstError); });
}

SourceDialog::~SourceDialog() = default;

// Fills in only the widget pointers that suit the control's type; the other methods test each
// pointer before use. The returned widget is the one that goes into the form, and for an integer
// control that is the box around slider and spin box. A type without a case gets an empty widget.
QWidget *SourceDialog::makeEditor(Editor &editor)
{
    const capture::ControlInfo &info = editor.info;
    const std::uint32_t id = info.id;
    const QString name = objectNameFor(id);

    switch (info.type) {
    case capture::ControlType::Integer:
        if (fitsInt(info)) {
            auto *box = new QWidget;
            auto *row = new QHBoxLayout(box);
            row->setContentsMargins(0, 0, 0, 0);
            editor.slider = new QSlider(Qt::Horizontal);
            editor.slider->setObjectName(name);
            // A drag writes once, where it is let go; the spin box shows the
            // value on the way.
            editor.slider->setTracking(false);
            editor.spin = new QSpinBox;
            editor.spin->setObjectName(name);
            // Typing 120 gives one write when the entry is finished, not three for 1, 12 and 120.
            editor.spin->setKeyboardTracking(false);
            row->addWidget(editor.slider, 1);
            row->addWidget(editor.spin);
            QSlider *slider = editor.slider;
            QSpinBox *spin = editor.spin;
            // The spin box follows the drag with its signals blocked; otherwise each position
            // passed would be written through its valueChanged.
            connect(slider, &QSlider::sliderMoved, spin, [spin](int v) {
                const QSignalBlocker block(spin);
                spin->setValue(v);
            });
            connect(slider, &QSlider::sliderReleased, spin, [slider, spin] {
                const QSignalBlocker block(spin);
                spin->setValue(slider->value());
            });
            // Either widget may write. The refresh() after the write brings the other into line
            // with signals blocked, so the two do not set each other off.
            connect(slider, &QSlider::valueChanged, this, [this, id](int v) { write(id, v); });
            connect(spin, &QSpinBox::valueChanged, this, [this, id](int v) { write(id, v); });
            return box;
        } else {
            editor.edit = new QLineEdit;
            editor.edit->setObjectName(name);
            // Nineteen digits can still exceed 64 bits (the largest value is 9223372036854775807);
            // lineEdited() turns down what does not convert.
            editor.edit->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?[0-9]{1,19}")), editor.edit));
            connect(editor.edit, &QLineEdit::editingFinished, this, [this, id] { lineEdited(id); });
            return editor.edit;
        }
    case capture::ControlType::Boolean:
        editor.check = new QCheckBox;
        editor.check->setObjectName(name);
        connect(editor.check, &QCheckBox::toggled, this, [this, id](bool on) { write(id, on ? 1 : 0); });
        return editor.check;
    case capture::ControlType::Menu:
    case capture::ControlType::IntegerMenu: {
        editor.combo = new QComboBox;
        editor.combo->setObjectName(name);
        std::vector<capture::MenuEntry> entries;
        try {
            entries = device_.menu(id);
        } catch (const std::exception &) {
            // An unreadable menu stays empty; reading the value reports the device.
        }
        // The device's own index is kept as item data, since menu indexes may have gaps and need
        // not equal the position in the box. showValue() searches for it with the same type.
        for (const capture::MenuEntry &entry : entries)
            editor.combo->addItem(entry.label, QVariant::fromValue<qlonglong>(entry.index));
        // Connected only after the entries are in: adding the first one moves the current index
        // from -1 to 0, which would write to the device just by opening the dialog.
        QComboBox *combo = editor.combo;
        connect(combo, &QComboBox::currentIndexChanged, this, [this, id, combo](int i) {
            if (i >= 0)
                write(id, combo->itemData(i).toLongLong());
        });
        return combo;
    }
    case capture::ControlType::Button:
        editor.button = new QPushButton(info.name);
        editor.button->setObjectName(name);
        // The click itself is the action: the 1 only triggers it, and no value is read back for a
        // button.
        connect(editor.button, &QPushButton::clicked, this, [this, id] { write(id, 1); });
        return editor.button;
    }
    return new QWidget;
}

void SourceDialog::applyInfo(Editor &editor, const capture::ControlInfo &info)
{
    // Kept up to date on each refresh, because lineEdited() clamps to the range stored here.
    editor.info = info;
    const bool enabled = !info.readOnly && !info.inactive;
    // Pointers the control's type does not use are null and are passed over, as is the label of a
    // button.
    for (QWidget *w : std::initializer_list<QWidget *>{editor.label, editor.slider, editor.spin, editor.edit,
                                                       editor.check, editor.combo, editor.button}) {
        if (w)
            w->setEnabled(enabled);
    }
    const int step = toInt(std::max<std::int64_t>(info.step, 1));
    if (editor.slider) {
        // setRange() moves a value that falls outside the new range and would signal it;
        // unblocked, that would be written to the device as if the user had chosen it.
        const QSignalBlocker block(editor.slider);
        editor.slider->setRange(toInt(info.minimum), toInt(info.maximum));
        editor.slider->setSingleStep(step);
        editor.slider->setPageStep(pageStepOf(info));
    }
    if (editor.spin) {
        const QSignalBlocker block(editor.spin);
        editor.spin->setRange(toInt(info.minimum), toInt(info.maximum));
        editor.spin->setSingleStep(step);
    }
    if (editor.edit) {
        // This has to follow the loop above, which may just have enabled the field.
        if (info.minimum > info.maximum) {
            // Nothing can be written into an empty range: say so, show the value.
            editor.edit->setEnabled(false);
            editor.edit->setToolTip(tr("The device gives no valid range for this control (%1 to %2)")
                                        .arg(info.minimum)
                                        .arg(info.maximum));
        } else {
            editor.edit->setToolTip(tr("%1 to %2").arg(info.minimum).arg(info.maximum));
        }
    }
}

void SourceDialog::showValue(Editor &editor, std::int64_t value)
{
    // The full value is kept even where a widget can only show a clamped one; lineEdited()
    // compares against it, and refresh() falls back on it.
    editor.shown = value;
    if (editor.slider) {
        const QSignalBlocker block(editor.slider);
        editor.slider->setValue(toInt(value));
    }
    if (editor.spin) {
        const QSignalBlocker block(editor.spin);
        editor.spin->setValue(toInt(value));
    }
    if (editor.edit) {
        const QSignalBlocker block(editor.edit);
        editor.edit->setText(QString::number(value));
    }
    if (editor.check) {
        const QSignalBlocker block(editor.check);
        editor.check->setChecked(value != 0);
    }
    if (editor.combo) {
        const QSignalBlocker block(editor.combo);
        // A value the menu does not list gives -1, which leaves the box without a selection
        // instead of showing a wrong entry.
        editor.combo->setCurrentIndex(editor.combo->findData(QVariant::fromValue<qlonglong>(value)));
    }
}

void SourceDialog::lineEdited(std::uint32_t id)
{
    const auto it = editors_.find(id);
    if (it == editors_.end())
        return;
    Editor &editor = it->second;
    bool ok = false;
    const qlonglong typed = editor.edit->text().toLongLong(&ok);
    // Enter and the loss of focus both finish an edit; only a new value is a change.
    if (!ok || typed == editor.shown) {
        // Puts the text back in its plain form: with 50 shown, both "-" and "050" end as "50", and
        // nothing is written.
        showValue(editor, editor.shown);
        return;
    }
    // Brought into range before writing: 250 typed for a control from 0 to 100 is written as 100.
    write(id, std::clamp<std::int64_t>(typed, editor.info.minimum, editor.info.maximum));
}

// The editors' signals all lead here. After a refused write the refresh returns the editor to the
// value the device still has.
void SourceDialog::write(std::uint32_t id, std::int64_t value)
{
    QString error;
    try {
        device_.setValue(id, value);
    } catch (const std::exception &e) {
        error = messageOf(e);
    }
    // Read back every control, not just this one: drivers round values and
    // one control can switch others on or off, and a handful of reads is cheap.
    const QString readError = refresh();
    // The write's own error comes first, as a failed read-back is often only its consequence. A
    // single report goes out, once the editors are up to date.
    if (error.isEmpty())
        error = readError;
    if (!error.isEmpty())
        emit failed(error);
}

// Returns the first error, or an empty string. If the list itself cannot be read, the editors stay
// as they were.
QString SourceDialog::refresh()
{
    std::vector<capture::ControlInfo> list;
    try {
        list = device_.controls();
    } catch (const std::exception &e) {
        return messageOf(e);
    }
    QString firstError;
    for (const capture::ControlInfo &info : list) {
        const auto it = editors_.find(info.id);
        // A control that appeared after the dialog was built has no editor and is passed over.
        if (it == editors_.end())
            continue;
        Editor &editor = it->second;
        // Flags and range first, for the value is clamped to whatever range the widgets have at
        // that moment.
        applyInfo(editor, info);
        if (info.type == capture::ControlType::Button)
            continue;
        try {
            showValue(editor, device_.value(info.id));
        } catch (const std::exception &e) {
            // The new range may have moved what the widgets show, so the last known value is set
            // again.
            showValue(editor, editor.shown);
            if (firstError.isEmpty())
                firstError = messageOf(e);
        }
    }
    return firstError;
}

void SourceDialog::resetToDefaults()
{
    std::vector<capture::ControlInfo> list;
    try {
        list = device_.controls();
    } catch (const std::exception &e) {
        emit failed(messageOf(e));
        return;
    }
    // Plain controls first, then those that switch others: a mode control
    // reset last cannot lock out a control that still had a default to take.
    std::stable_partition(list.begin(), list.end(), [](const capture::ControlInfo &info) { return !info.updatesOthers; });

    QStringList errors;
    for (const capture::ControlInfo &info : list) {
        // Writing to a button would trigger its action, which a reset must not do.
        if (info.readOnly || info.inactive || info.type == capture::ControlType::Button)
            continue;
        try {
            device_.setValue(info.id, info.defaultValue);
        } catch (const std::exception &e) {
            // One refusal does not stop the others; the messages are joined and reported together,
            // one to a line.
            errors << messageOf(e);
        }
    }
    const QString readError = refresh();
    if (!readError.isEmpty())
        errors << readError;
    if (!errors.isEmpty())
        emit failed(errors.join(QLatin1Char('\n')));
}

// Called only with presets_ set, which the constructor checks.
QWidget *SourceDialog::makePresetRow()
{
    auto *row = new QWidget(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(tr("Preset:"), row);
    presetName_ = new QComboBox(row);
    presetName_->setObjectName(QStringLiteral("presetName"));
    presetName_->setEditable(true);
    // Pressing Enter does not add the typed text to the list; a name enters it in savePreset(),
    // once the preset has been kept.
    presetName_->setInsertPolicy(QComboBox::NoInsert);
    presetName_->addItems(presets_->names());
    presetName_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label->setBuddy(presetName_);
    auto *save = new QPushButton(tr("Save"), row);
    save->setObjectName(QStringLiteral("savePreset"));
    save->setToolTip(tr("Keep the controls as they are now under this name, for this device"));
    auto *apply = new QPushButton(tr("Apply"), row);
    apply->setObjectName(QStringLiteral("applyPreset"));
    apply->setToolTip(tr("Set the controls this preset keeps"));
    line->addWidget(label);
    line->addWidget(presetName_, 1);
    line->addWidget(save);
    line->addWidget(apply);
    connect(save, &QPushButton::clicked, this, &SourceDialog::savePreset);
    connect(apply, &QPushButton::clicked, this, &SourceDialog::applyPreset);
    return row;
}

void SourceDialog::savePreset()
{
    if (!presets_ || !presetName_)
        return;
    // Trimmed here and in applyPreset() alike, so a stray space around the name does not make it a
    // different preset.
    const QString name = presetName_->currentText().trimmed();
    if (name.isEmpty()) {
        emit failed(tr("A preset needs a name."));
        return;
    }
    std::vector<capture::ControlSetting> controls;
    try {
        // The settings are read from the device, not from the widgets. If that fails, nothing is
        // saved.
        controls = capture::currentControlSettings(device_);
    } catch (const std::exception &e) {
        emit failed(messageOf(e));
        return;
    }
    // An engaged result is the reason the preset was not kept; the name then stays out of the
    // list.
    if (const auto problem = presets_->keep(name, controls)) {
        emit failed(*problem);
        return;
    }
    // Saving under a listed name adds no second entry. The comparison respects case, so "Day" and
    // "day" are two entries.
    if (presetName_->findText(name) < 0)
        presetName_->addItem(name);
    presetName_->setCurrentText(name);
}

void SourceDialog::applyPreset()
{
    if (!presets_ || !presetName_)
        return;
    const QString name = presetName_->currentText().trimmed();
    const auto controls = presets_->controlsOf(name);
    // The box is editable, so the text may be a name that was never saved.
    if (!controls) {
        emit failed(tr("There is no preset '%1' for this device.").arg(name));
        return;
    }
    capture::RestoredControls applied;
    try {
        applied = capture::applyControlSettingsAsPreset(device_, *controls);
    } catch (const std::exception &e) {
        emit failed(messageOf(e));
        return;
    }
    // Refreshed even when some controls were refused, since others may have changed. The refused
    // controls are reported ahead of a read error, and only one of the two goes out.
    const QString problem = refresh();
    if (!applied.refused.isEmpty())
        emit failed(tr("Preset '%1': not in force: %2").arg(name, applied.refused.join(QStringLiteral(", "))));
    else if (!problem.isEmpty())
        emit failed(problem);
}

} // namespace dunel::dialogs
