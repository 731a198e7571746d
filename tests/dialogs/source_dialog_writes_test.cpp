// What the Source dialog writes: one write per user change through every
// kind of widget, the driver's own value shown after it, the defaults, the
// automatic exposure's gate, a refused write, and presets of the controls.

#include "dialogs/source_dialog_fixture.h"

#include <QPushButton>

#include <functional>
#include <map>
#include <optional>

namespace {

// One row of a table-driven test. act makes a single change through the fixture, and expected is
// the value the control has to show afterwards: the new value where the write succeeds, the old
// one where it is refused.
struct UserChange {
    const char *what;
    std::uint32_t id;
    std::function<void(SourceDialogTest &)> act;
    std::int64_t expected;
};

TEST_F(SourceDialogTest, EachUserChangeWritesOnceAndTheDialogShowsTheResult)
{
    // Expected values follow from cameraTable(): Contrast starts at 10 with a step of 5, so one
    // slider step gives 15. A button has no value of its own and is written as 1.
    const UserChange changes[] = {
        {"spin box", Brightness, [](SourceDialogTest &t) { t.find<QSpinBox>(Brightness)->setValue(120); }, 120},
        {"slider step", Contrast,
         [](SourceDialogTest &t) { t.find<QSlider>(Contrast)->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 15},
        {"slider drag", Brightness,
         [](SourceDialogTest &t) {
             QSlider *s = t.find<QSlider>(Brightness);
             // Marks the slider as held, so the positions set next count as a drag. Releasing it
             // is what causes the write, and only the last position, 210, may be written.
             s->setSliderDown(true);
             s->setSliderPosition(200);
             EXPECT_EQ(t.find<QSpinBox>(Brightness)->value(), 200) << "the spin box follows the drag";
             s->setSliderPosition(210);
             EXPECT_TRUE(t.device.writes.empty()) << "nothing is written mid-drag";
             s->setSliderDown(false);
         },
         210},
        {"text field", Huge,
         [](SourceDialogTest &t) {
             // setText() does not emit editingFinished, so the test emits it. The second signal
             // finds the same text and must not write -7 again.
             t.find<QLineEdit>(Huge)->setText("-7");
             emit t.find<QLineEdit>(Huge)->editingFinished();
             emit t.find<QLineEdit>(Huge)->editingFinished(); // focus loss after Enter
         },
         -7},
        {"check box", AutoGain, [](SourceDialogTest &t) { t.find<QCheckBox>(AutoGain)->click(); }, 1},
        {"menu", PowerLine, [](SourceDialogTest &t) { t.find<QComboBox>(PowerLine)->setCurrentIndex(0); }, 0},
        {"menu past a gap", PowerLine,
         [](SourceDialogTest &t) {
             // The table starts at 3, which is index 2 already, so selecting that item would
             // change nothing. The device is set to 1 and the dialog rebuilt to pick that up;
             // index 2 then has to write 3 and not 2.
             t.device.at(PowerLine).value = 1;
             t.dialog = nullptr;
             t.open();
             t.find<QComboBox>(PowerLine)->setCurrentIndex(2);
         },
         3},
        {"integer menu", Zoom, [](SourceDialogTest &t) { t.find<QComboBox>(Zoom)->setCurrentIndex(1); }, 1},
        {"button", PanReset, [](SourceDialogTest &t) { t.find<QPushButton>(PanReset)->click(); }, 1},
    };
    for (const UserChange &c : changes) {
        SCOPED_TRACE(c.what);
        // A fresh device per row gives an untouched table and an empty write log, so the count
        // below covers this row's change alone. It comes before open(), which reads the table and
        // sets the write hook.
        device = FakeControlDevice(cameraTable());
        failures.clear();
        open();
        c.act(*this);
        // Has to stop the row here, as writes[0] is read next.
        ASSERT_EQ(device.writes.size(), 1u);
        EXPECT_EQ(device.writes[0], FakeControlDevice::Write(c.id, c.expected));
        // shown() adds a failure for a push button, which has no value.
        if (c.id != PanReset) {
            EXPECT_EQ(shown(c.id), c.expected);
        }
        EXPECT_TRUE(failures.empty());
    }
}

TEST_F(SourceDialogTest, TheDialogShowsWhatTheDriverMadeOfAWrite)
{
    open();
    // The driver rounds to its step, as V4L2 drivers do.
    device.onWrite = [](FakeControlDevice &d, std::uint32_t id, std::int64_t v) {
        if (id == Contrast)
            d.at(Contrast).value = v / 5 * 5;
    };
    // In integer division 23 / 5 is 4, so the driver keeps 20. The dialog has to read that back,
    // and showing it must not cause a second write.
    find<QSpinBox>(Contrast)->setValue(23);
    EXPECT_EQ(shown(Contrast), 20);
    EXPECT_EQ(device.writes.size(), 1u);
}

TEST_F(SourceDialogTest, ResetWritesDefaultsToWritableControlsOnly)
{
    open();
    find<QSpinBox>(Brightness)->setValue(3);
    // Drops the write of 3 made above, so that only those of the reset are counted.
    device.writes.clear();

    dialog->findChild<QPushButton *>(QStringLiteral("resetToDefaults"))->click();

    std::map<std::uint32_t, std::int64_t> written;
    // The map would hide a second write to the same id, so duplicates are looked for while it is
    // filled.
    for (const auto &[id, v] : device.writes) {
        EXPECT_FALSE(written.count(id)) << "written twice: " << id;
        written[id] = v;
    }
    // Eight of the eleven controls: Gain is read-only, WhiteBalance inactive and PanReset a button
    // with no default to restore.
    const std::map<std::uint32_t, std::int64_t> expected{
        {Brightness, 128}, {Contrast, 0}, {Huge, 0},         {AutoGain, 1},
        {PowerLine, 1},    {Exposure, 156}, {AutoExposure, 0}, {Zoom, 0},
    };
    EXPECT_EQ(written, expected);
    for (const auto &[id, v] : expected)
        EXPECT_EQ(shown(id), v) << id;
    // Switching to auto exposure came last and locked exposure out.
    EXPECT_EQ(device.writes.back().first, AutoExposure);
    EXPECT_FALSE(find<QSpinBox>(Exposure)->isEnabled());
    EXPECT_TRUE(failures.empty());
}

TEST_F(SourceDialogTest, AutoExposureTurnsExposureOffAndOnWithoutExtraWrites)
{
    open();
    auto *mode = find<QComboBox>(AutoExposure);
    // findData() searches by control value, so the test does not depend on the order of the items.
    mode->setCurrentIndex(mode->findData(0));
    for (QWidget *w : widgetsOf(Exposure))
        EXPECT_FALSE(w->isEnabled());
    mode->setCurrentIndex(mode->findData(1));
    for (QWidget *w : widgetsOf(Exposure))
        EXPECT_TRUE(w->isEnabled());
    // Updating the exposure's widgets after a mode change must not come back as a write, so the
    // log holds the two mode changes and nothing else.
    const std::vector<FakeControlDevice::Write> expected{{AutoExposure, 0}, {AutoExposure, 1}};
    EXPECT_EQ(device.writes, expected);
}

TEST_F(SourceDialogTest, ARefusedWriteIsReportedAndTheWidgetShowsTheDeviceValue)
{
    // Here expected is the value from cameraTable(), since a refused write leaves the device as it
    // was.
    const UserChange changes[] = {
        {"spin box", Brightness, [](SourceDialogTest &t) { t.find<QSpinBox>(Brightness)->setValue(50); }, 100},
        {"check box", AutoGain, [](SourceDialogTest &t) { t.find<QCheckBox>(AutoGain)->click(); }, 0},
        {"menu", PowerLine, [](SourceDialogTest &t) { t.find<QComboBox>(PowerLine)->setCurrentIndex(1); }, 3},
        {"text field", Huge,
         [](SourceDialogTest &t) {
             t.find<QLineEdit>(Huge)->setText("12");
             emit t.find<QLineEdit>(Huge)->editingFinished();
         },
         5'000'000'000},
    };
    for (const UserChange &c : changes) {
        SCOPED_TRACE(c.what);
        device = FakeControlDevice(cameraTable());
        // Set after the assignment above, which would otherwise replace it.
        device.refused = {c.id};
        failures.clear();
        open();
        c.act(*this);
        // The fake logs a refused write too. Putting the old value back into the widget must not
        // lead to a second attempt or a second report.
        EXPECT_EQ(device.writes.size(), 1u);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_TRUE(failures[0].contains(QStringLiteral("refused"))) << failures[0].toStdString();
        EXPECT_EQ(shown(c.id), c.expected);
    }
}

// Presets kept in memory, as the instrument store keeps them in its file.
class ShelfInMemory : public dunel::capture::PresetShelf {
public:
    std::map<QString, std::vector<dunel::capture::ControlSetting>> kept;
    QStringList names() override
    {
        // The names come out sorted, as the map is ordered by key.
        QStringList all;
        for (const auto &[name, controls] : kept)
            all << name;
        return all;
    }
    std::optional<std::vector<dunel::capture::ControlSetting>> controlsOf(const QString &name) override
    {
        const auto it = kept.find(name);
        // An unknown name gives nullopt, which differs from a known preset with no controls in it.
        return it == kept.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<QString> keep(const QString &name, const std::vector<dunel::capture::ControlSetting> &controls) override
    {
        // Saving under a name that is already there replaces its controls.
        kept[name] = controls;
        return std::nullopt;
    }
};

TEST_F(SourceDialogTest, APresetSavedFromTheControlsIsAppliedAgainAutomaticsFirstAndAnUnknownOneIsReported)
{
    ShelfInMemory shelf;
    device.onWrite = exposureFollowsMode;
    // open() passes no shelf, so its steps are repeated here: hook first, then the dialog, then
    // the connection.
    dialog = std::make_unique<SourceDialog>(QStringLiteral("Test Cam"), device, nullptr, &shelf);
    QObject::connect(dialog.get(), &SourceDialog::failed, [this](const QString &m) { failures.push_back(m); });
    auto *name = dialog->findChild<QComboBox *>(QStringLiteral("presetName"));
    auto *save = dialog->findChild<QPushButton *>(QStringLiteral("savePreset"));
    auto *apply = dialog->findChild<QPushButton *>(QStringLiteral("applyPreset"));
    ASSERT_TRUE(name && save && apply);

    // Manual exposure at 300 as the table starts.
    name->setCurrentText(QStringLiteral("bright"));
    save->click();
    // Checked before the lookup below, because operator[] would add an empty preset under a
    // missing name.
    ASSERT_EQ(shelf.kept.count(QStringLiteral("bright")), 1u);
    const auto &kept = shelf.kept[QStringLiteral("bright")];
    // Settings are kept as text. The control's name is in lower case with underscores, so
    // "Exposure Time, Absolute" becomes exposure_time_absolute, and a menu is kept by its label:
    // PowerLine's value 3 is saved as "Auto".
    const auto has = [&](const char *control, const char *value) {
        return std::find(kept.begin(), kept.end(),
                         dunel::capture::ControlSetting{QString::fromLatin1(control), QString::fromLatin1(value)})
            != kept.end();
    };
    EXPECT_TRUE(has("auto_exposure", "Manual Mode"));
    EXPECT_TRUE(has("exposure_time_absolute", "300"));
    EXPECT_TRUE(has("power_line_frequency", "Auto"));
    // Not what the user cannot set: the read-only gain, the inactive white
    // balance, the button.
    EXPECT_FALSE(std::any_of(kept.begin(), kept.end(), [](const auto &c) {
        return c.name == QLatin1String("gain") || c.name == QLatin1String("white_balance_temperature")
            || c.name == QLatin1String("pan_reset");
    }));

    // The camera to its automatic, which leaves the exposure inactive; the
    // preset then has to turn it off before it can write the exposure.
    auto *mode = find<QComboBox>(AutoExposure);
    mode->setCurrentIndex(mode->findData(0));
    // Changed directly in the device, so that a later 300 can only have come from the preset.
    device.at(Exposure).value = 156;
    device.writes.clear();
    apply->click();
    ASSERT_FALSE(device.writes.empty());
    // The reverse of the reset, where the mode goes last: writing 1 runs the hook that makes the
    // exposure active, and only then can 300 follow. The saved label "Manual Mode" has been turned
    // back into the value 1.
    EXPECT_EQ(device.writes.front(), (FakeControlDevice::Write{AutoExposure, 1}));
    EXPECT_EQ(device.at(Exposure).value, 300);
    EXPECT_EQ(shown(Exposure), 300);
    for (QWidget *w : widgetsOf(Exposure))
        EXPECT_TRUE(w->isEnabled());
    // The message is only evaluated when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(failures.empty()) << failures.front().toStdString();

    name->setCurrentText(QStringLiteral("nothing like it"));
    device.writes.clear();
    // The shelf has no controls for this name, so nothing may be written, and the report has to
    // name the preset.
    apply->click();
    EXPECT_TRUE(device.writes.empty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures.front().contains(QStringLiteral("nothing like it")));
}

} // namespace
