// What the Source dialog builds from a camera's controls: the widget for
// each kind, its range and value, the tabs of the control classes, disabled
// controls, ranges a fuzzed camera gave, and a camera that stops answering.

#include "dialogs/source_dialog_fixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <limits>

namespace {

TEST_F(SourceDialogTest, BuildsTheRightWidgetForEachControlFromTheDevice)
{
    open();
    EXPECT_TRUE(dialog->isModal());
    EXPECT_TRUE(dialog->windowTitle().contains(QStringLiteral("Test Cam")));

    auto *tabs = dialog->findChild<QTabWidget *>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("User Controls"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Camera Controls"));
    // A control without widgets would pass this loop unnoticed; it only proves that the widgets
    // found are on the right tab.
    for (const auto &c : device.table) {
        const int tab = c.info.controlClass == kUser ? 0 : 1;
        for (QWidget *w : widgetsOf(c.info.id))
            EXPECT_TRUE(tabs->widget(tab)->isAncestorOf(w)) << c.info.name.toStdString();
    }

    // The numbers repeat those of cameraTable(), and slider and spin box both have to carry them.
    // WhiteBalance is inactive but still needs its real range and value.
    struct Slider {
        std::uint32_t id;
        int min, max, step, value;
    };
    for (const Slider &s : {Slider{Brightness, 0, 255, 1, 100}, Slider{Contrast, -50, 50, 5, 10},
                            Slider{Exposure, 1, 5000, 1, 300}, Slider{WhiteBalance, 2800, 6500, 10, 5000}}) {
        auto *slider = find<QSlider>(s.id);
        auto *spin = find<QSpinBox>(s.id);
        // Stops the test before a missing widget is dereferenced below.
        ASSERT_TRUE(slider && spin) << s.id;
        EXPECT_EQ(slider->minimum(), s.min);
        EXPECT_EQ(slider->maximum(), s.max);
        EXPECT_EQ(slider->singleStep(), s.step);
        EXPECT_EQ(slider->value(), s.value);
        EXPECT_EQ(spin->minimum(), s.min);
        EXPECT_EQ(spin->maximum(), s.max);
        EXPECT_EQ(spin->singleStep(), s.step);
        EXPECT_EQ(spin->value(), s.value);
    }

    // A range no int holds gets a text field, not a clipped slider.
    EXPECT_EQ(find<QSlider>(Huge), nullptr);
    ASSERT_NE(find<QLineEdit>(Huge), nullptr);
    // The value is above 2147483647, so a detour through a 32-bit int would change the text.
    EXPECT_EQ(find<QLineEdit>(Huge)->text(), QStringLiteral("5000000000"));

    ASSERT_NE(find<QCheckBox>(AutoGain), nullptr);
    EXPECT_FALSE(find<QCheckBox>(AutoGain)->isChecked());

    // data holds control values, while current is an index. PowerLine starts at value 3, and with
    // the values 0, 1 and 3 that is index 2, so a dialog that took the value for an index would
    // fail here.
    struct Menu {
        std::uint32_t id;
        QStringList labels;
        std::vector<qlonglong> data;
        int current;
    };
    for (const Menu &m : {Menu{PowerLine, {"Disabled", "50 Hz", "Auto"}, {0, 1, 3}, 2},
                          Menu{AutoExposure, {"Auto Mode", "Manual Mode"}, {0, 1}, 1},
                          Menu{Zoom, {"100", "200", "400"}, {0, 1, 2}, 2}}) {
        auto *combo = find<QComboBox>(m.id);
        ASSERT_NE(combo, nullptr) << m.id;
        // The loop below indexes labels and data by the combo's own count, so the test must stop
        // if the sizes differ.
        ASSERT_EQ(combo->count(), m.labels.size());
        for (int i = 0; i < combo->count(); ++i) {
            EXPECT_EQ(combo->itemText(i), m.labels[i]);
            EXPECT_EQ(combo->itemData(i).toLongLong(), m.data[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(combo->currentIndex(), m.current);
    }

    ASSERT_NE(find<QPushButton>(PanReset), nullptr);
    EXPECT_EQ(find<QPushButton>(PanReset)->text(), QStringLiteral("Pan, Reset"));

    // Filling the widgets with their first values must not pass for a user change and write back
    // to the camera.
    EXPECT_TRUE(device.writes.empty());
    EXPECT_TRUE(failures.empty());
}

TEST_F(SourceDialogTest, ReadOnlyAndInactiveControlsAreDisabled)
{
    open();
    // Gain is read-only and WhiteBalance inactive. Exposure counts as enabled because the table
    // starts in manual mode.
    const std::pair<std::uint32_t, bool> cases[] = {
        {Gain, false}, {WhiteBalance, false}, {Brightness, true}, {Exposure, true}, {PowerLine, true}, {PanReset, true},
    };
    for (const auto &[id, enabled] : cases) {
        // Without this, a control with no widgets would pass, since the loop below would not run.
        ASSERT_FALSE(widgetsOf(id).empty());
        for (QWidget *w : widgetsOf(id))
            EXPECT_EQ(w->isEnabled(), enabled) << id << " " << w->metaObject()->className();
    }
}

// Ranges a fuzzed camera gave: empty (minimum above maximum), also with the
// extremes of 64 bits. Nothing can be written into them: the control shows
// its value, disabled, and says why.
TEST(SourceDialogOddDevice, AnEmptyRangeIsShownAsSuch)
{
    // least is the 64-bit minimum, but most is only the 32-bit maximum. As minimum and maximum
    // they give Gain a valid range whose width does not fit a signed 64-bit integer; swapped, they
    // give Contrast an empty one.
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    // Contrast also has a step of 0, so dividing by the step without a check would fail on it.
    FakeControlDevice device({control(Brightness, ControlType::Integer, "Brightness", 5, -5, 1, 0, 3),
                              control(Contrast, ControlType::Integer, "Contrast", most, least, 0, 0, 1),
                              control(Gain, ControlType::Integer, "Gain", least, most, 7, 0, 1)});
    SourceDialog dialog(QStringLiteral("Odd Cam"), device);
    for (const std::uint32_t id : {Brightness, Contrast}) {
        SCOPED_TRACE(id);
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("control_%1").arg(id));
        ASSERT_NE(edit, nullptr);
        EXPECT_FALSE(edit->isEnabled());
        EXPECT_TRUE(edit->toolTip().contains(QLatin1String("no valid range"))) << edit->toolTip().toStdString();
    }
    // The value 3 is shown as it is and not moved to either end of the range from 5 to -5.
    EXPECT_EQ(dialog.findChild<QLineEdit *>(QStringLiteral("control_%1").arg(Brightness))->text(), "3");
    // Gain's range is not empty, but it starts far below the smallest int, so it gets a text field
    // too.
    EXPECT_NE(dialog.findChild<QLineEdit *>(QStringLiteral("control_%1").arg(Gain)), nullptr);
    EXPECT_TRUE(device.writes.empty());
}

// A device that stops answering, as an unplugged camera does.
class GoneDevice : public FakeControlDevice {
public:
    using FakeControlDevice::FakeControlDevice;
    // Can be set at any moment, also while a dialog is open; the next call to the device then
    // throws.
    bool gone = false;
    std::vector<ControlInfo> controls() override
    {
        check();
        return FakeControlDevice::controls();
    }
    std::int64_t value(std::uint32_t id) override
    {
        check();
        return FakeControlDevice::value(id);
    }
    void setValue(std::uint32_t id, std::int64_t v) override
    {
        check();
        FakeControlDevice::setValue(id, v);
    }

private:
    // Called first in each override, so a device that is gone throws before the base class reads
    // or writes anything.
    void check() const
    {
        if (gone)
            throw dunel::capture::CaptureError("Test Cam: No such device");
    }
};

// Covers two moments: the camera is gone before the dialog is built, and it goes while the dialog
// is open. An exception that escaped the dialog would fail the test.
TEST(SourceDialogUnplugged, IsReportedOnceAndNeverThrows)
{
    std::vector<QString> failures;
    auto record = [&failures](const QString &m) { failures.push_back(m); };

    GoneDevice before(cameraTable());
    before.gone = true;
    SourceDialog empty(QStringLiteral("Test Cam"), before);
    QObject::connect(&empty, &SourceDialog::failed, record);
    EXPECT_NE(empty.findChild<QLabel *>(QStringLiteral("noControls")), nullptr);
    // Nobody can be connected to failed while the constructor runs, so a signal sent from there
    // would be lost. The report is therefore expected once the event loop has run.
    QCoreApplication::processEvents();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("No such device")));

    // The first dialog stays alive and connected to the same vector, so a late second report from
    // it would be counted below.
    failures.clear();
    GoneDevice during(cameraTable());
    SourceDialog dialog(QStringLiteral("Test Cam"), during);
    QObject::connect(&dialog, &SourceDialog::failed, record);
    // By now the controls have been read and their widgets exist, so it is the next access that
    // fails.
    during.gone = true;
    dialog.findChild<QSpinBox *>(QStringLiteral("control_%1").arg(Brightness))->setValue(1);
    // A reset concerns many controls and could fail on each of them, but has to give a single
    // report. With the one from the spin box that makes two.
    dialog.resetToDefaults();
    EXPECT_EQ(failures.size(), 2u) << "one report per user action";
}

} // namespace
