#include "dialogs/source_dialog.h"

#include "fixtures/fake_control_device.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>

using dunel::capture::ControlInfo;
using dunel::capture::ControlType;
using dunel::dialogs::SourceDialog;
using dunel::test::FakeControlDevice;

namespace {

constexpr std::uint32_t kUser = 0x00980000;
constexpr std::uint32_t kCamera = 0x009a0000;

enum : std::uint32_t {
    Brightness = 0x00980900,
    Contrast = 0x00980901,
    Huge = 0x00980902,
    AutoGain = 0x00980912,
    Gain = 0x00980913,
    PowerLine = 0x00980918,
    WhiteBalance = 0x0098091a,
    AutoExposure = 0x009a0901,
    Exposure = 0x009a0902,
    PanReset = 0x009a0906,
    Zoom = 0x009a0922,
};

constexpr std::int64_t kHugeLimit = std::int64_t{1} << 40;

FakeControlDevice::Control control(std::uint32_t id, ControlType type, const char *name, std::int64_t min,
                                   std::int64_t max, std::int64_t step, std::int64_t def, std::int64_t value)
{
    FakeControlDevice::Control c;
    c.info.id = id;
    c.info.type = type;
    c.info.name = QString::fromUtf8(name);
    c.info.controlClass = id & 0x0fff0000;
    c.info.className = c.info.controlClass == kUser ? QStringLiteral("User Controls") : QStringLiteral("Camera Controls");
    c.info.minimum = min;
    c.info.maximum = max;
    c.info.step = step;
    c.info.defaultValue = def;
    c.value = value;
    return c;
}

std::vector<FakeControlDevice::Control> cameraTable()
{
    std::vector<FakeControlDevice::Control> t{
        control(Brightness, ControlType::Integer, "Brightness", 0, 255, 1, 128, 100),
        control(Contrast, ControlType::Integer, "Contrast", -50, 50, 5, 0, 10),
        control(Huge, ControlType::Integer, "Integer 64 Bits", -kHugeLimit, kHugeLimit, 1, 0, 5'000'000'000),
        control(AutoGain, ControlType::Boolean, "Gain, Automatic", 0, 1, 1, 1, 0),
        control(Gain, ControlType::Integer, "Gain", 0, 100, 1, 7, 7),
        control(PowerLine, ControlType::Menu, "Power Line Frequency", 0, 3, 1, 1, 3),
        control(WhiteBalance, ControlType::Integer, "White Balance Temperature", 2800, 6500, 10, 4600, 5000),
        control(AutoExposure, ControlType::Menu, "Auto Exposure", 0, 1, 1, 0, 1),
        control(Exposure, ControlType::Integer, "Exposure Time, Absolute", 1, 5000, 1, 156, 300),
        control(PanReset, ControlType::Button, "Pan, Reset", 0, 0, 1, 0, 0),
        control(Zoom, ControlType::IntegerMenu, "Zoom Steps", 0, 2, 1, 0, 2),
    };
    auto find = [&t](std::uint32_t id) -> FakeControlDevice::Control & {
        return *std::find_if(t.begin(), t.end(), [id](const auto &c) { return c.info.id == id; });
    };
    // Index 2 is a gap the driver does not offer.
    find(PowerLine).menu = {{0, "Disabled"}, {1, "50 Hz"}, {3, "Auto"}};
    find(AutoExposure).menu = {{0, "Auto Mode"}, {1, "Manual Mode"}};
    find(AutoExposure).info.updatesOthers = true;
    find(Zoom).menu = {{0, "100"}, {1, "200"}, {2, "400"}};
    find(Gain).info.readOnly = true;
    find(WhiteBalance).info.inactive = true;
    return t;
}

// Auto exposure turns manual exposure off, as on a webcam.
void exposureFollowsMode(FakeControlDevice &d, std::uint32_t id, std::int64_t v)
{
    if (id == AutoExposure)
        d.at(Exposure).info.inactive = v != 1;
}

class SourceDialogTest : public testing::Test {
public:
    FakeControlDevice device{cameraTable()};
    std::vector<QString> failures;
    std::unique_ptr<SourceDialog> dialog;

    void open()
    {
        device.onWrite = exposureFollowsMode;
        dialog = std::make_unique<SourceDialog>(QStringLiteral("Test Cam"), device);
        QObject::connect(dialog.get(), &SourceDialog::failed, [this](const QString &m) { failures.push_back(m); });
    }
    template <typename W>
    W *find(std::uint32_t id)
    {
        return dialog->findChild<W *>(QStringLiteral("control_%1").arg(id));
    }
    // The value each kind of widget shows for its control.
    std::int64_t shown(std::uint32_t id)
    {
        if (auto *spin = find<QSpinBox>(id)) {
            EXPECT_EQ(find<QSlider>(id)->value(), spin->value()) << "slider and spin box disagree on " << id;
            return spin->value();
        }
        if (auto *edit = find<QLineEdit>(id))
            return edit->text().toLongLong();
        if (auto *check = find<QCheckBox>(id))
            return check->isChecked() ? 1 : 0;
        if (auto *combo = find<QComboBox>(id))
            return combo->currentData().toLongLong();
        ADD_FAILURE() << "no widget for control " << id;
        return -1;
    }
    std::vector<QWidget *> widgetsOf(std::uint32_t id)
    {
        const QList<QWidget *> all = dialog->findChildren<QWidget *>(QStringLiteral("control_%1").arg(id));
        return {all.begin(), all.end()};
    }
};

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
    for (const auto &c : device.table) {
        const int tab = c.info.controlClass == kUser ? 0 : 1;
        for (QWidget *w : widgetsOf(c.info.id))
            EXPECT_TRUE(tabs->widget(tab)->isAncestorOf(w)) << c.info.name.toStdString();
    }

    struct Slider {
        std::uint32_t id;
        int min, max, step, value;
    };
    for (const Slider &s : {Slider{Brightness, 0, 255, 1, 100}, Slider{Contrast, -50, 50, 5, 10},
                            Slider{Exposure, 1, 5000, 1, 300}, Slider{WhiteBalance, 2800, 6500, 10, 5000}}) {
        auto *slider = find<QSlider>(s.id);
        auto *spin = find<QSpinBox>(s.id);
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
    EXPECT_EQ(find<QLineEdit>(Huge)->text(), QStringLiteral("5000000000"));

    ASSERT_NE(find<QCheckBox>(AutoGain), nullptr);
    EXPECT_FALSE(find<QCheckBox>(AutoGain)->isChecked());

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
        ASSERT_EQ(combo->count(), m.labels.size());
        for (int i = 0; i < combo->count(); ++i) {
            EXPECT_EQ(combo->itemText(i), m.labels[i]);
            EXPECT_EQ(combo->itemData(i).toLongLong(), m.data[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(combo->currentIndex(), m.current);
    }

    ASSERT_NE(find<QPushButton>(PanReset), nullptr);
    EXPECT_EQ(find<QPushButton>(PanReset)->text(), QStringLiteral("Pan, Reset"));

    EXPECT_TRUE(device.writes.empty());
    EXPECT_TRUE(failures.empty());
}

struct UserChange {
    const char *what;
    std::uint32_t id;
    std::function<void(SourceDialogTest &)> act;
    std::int64_t expected;
};

TEST_F(SourceDialogTest, EachUserChangeWritesOnceAndTheDialogShowsTheResult)
{
    const UserChange changes[] = {
        {"spin box", Brightness, [](SourceDialogTest &t) { t.find<QSpinBox>(Brightness)->setValue(120); }, 120},
        {"slider step", Contrast,
         [](SourceDialogTest &t) { t.find<QSlider>(Contrast)->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 15},
        {"slider drag", Brightness,
         [](SourceDialogTest &t) {
             QSlider *s = t.find<QSlider>(Brightness);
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
             t.find<QLineEdit>(Huge)->setText("-7");
             emit t.find<QLineEdit>(Huge)->editingFinished();
             emit t.find<QLineEdit>(Huge)->editingFinished(); // focus loss after Enter
         },
         -7},
        {"check box", AutoGain, [](SourceDialogTest &t) { t.find<QCheckBox>(AutoGain)->click(); }, 1},
        {"menu", PowerLine, [](SourceDialogTest &t) { t.find<QComboBox>(PowerLine)->setCurrentIndex(0); }, 0},
        {"menu past a gap", PowerLine,
         [](SourceDialogTest &t) {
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
        device = FakeControlDevice(cameraTable());
        failures.clear();
        open();
        c.act(*this);
        ASSERT_EQ(device.writes.size(), 1u);
        EXPECT_EQ(device.writes[0], FakeControlDevice::Write(c.id, c.expected));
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
    find<QSpinBox>(Contrast)->setValue(23);
    EXPECT_EQ(shown(Contrast), 20);
    EXPECT_EQ(device.writes.size(), 1u);
}

TEST_F(SourceDialogTest, ResetWritesDefaultsToWritableControlsOnly)
{
    open();
    find<QSpinBox>(Brightness)->setValue(3);
    device.writes.clear();

    dialog->findChild<QPushButton *>(QStringLiteral("resetToDefaults"))->click();

    std::map<std::uint32_t, std::int64_t> written;
    for (const auto &[id, v] : device.writes) {
        EXPECT_FALSE(written.count(id)) << "written twice: " << id;
        written[id] = v;
    }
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

TEST_F(SourceDialogTest, ReadOnlyAndInactiveControlsAreDisabled)
{
    open();
    const std::pair<std::uint32_t, bool> cases[] = {
        {Gain, false}, {WhiteBalance, false}, {Brightness, true}, {Exposure, true}, {PowerLine, true}, {PanReset, true},
    };
    for (const auto &[id, enabled] : cases) {
        ASSERT_FALSE(widgetsOf(id).empty());
        for (QWidget *w : widgetsOf(id))
            EXPECT_EQ(w->isEnabled(), enabled) << id << " " << w->metaObject()->className();
    }
}

TEST_F(SourceDialogTest, AutoExposureTurnsExposureOffAndOnWithoutExtraWrites)
{
    open();
    auto *mode = find<QComboBox>(AutoExposure);
    mode->setCurrentIndex(mode->findData(0));
    for (QWidget *w : widgetsOf(Exposure))
        EXPECT_FALSE(w->isEnabled());
    mode->setCurrentIndex(mode->findData(1));
    for (QWidget *w : widgetsOf(Exposure))
        EXPECT_TRUE(w->isEnabled());
    const std::vector<FakeControlDevice::Write> expected{{AutoExposure, 0}, {AutoExposure, 1}};
    EXPECT_EQ(device.writes, expected);
}

TEST_F(SourceDialogTest, ARefusedWriteIsReportedAndTheWidgetShowsTheDeviceValue)
{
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
        device.refused = {c.id};
        failures.clear();
        open();
        c.act(*this);
        EXPECT_EQ(device.writes.size(), 1u);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_TRUE(failures[0].contains(QStringLiteral("refused"))) << failures[0].toStdString();
        EXPECT_EQ(shown(c.id), c.expected);
    }
}

// A device that stops answering, as an unplugged camera does.
// Ranges a fuzzed camera gave: empty (minimum above maximum), also with the
// extremes of 64 bits. Nothing can be written into them: the control shows
// its value, disabled, and says why.
// Presets kept in memory, as the instrument store keeps them in its file.
class ShelfInMemory : public dunel::capture::PresetShelf {
public:
    std::map<QString, std::vector<dunel::capture::ControlSetting>> kept;
    QStringList names() override
    {
        QStringList all;
        for (const auto &[name, controls] : kept)
            all << name;
        return all;
    }
    std::optional<std::vector<dunel::capture::ControlSetting>> controlsOf(const QString &name) override
    {
        const auto it = kept.find(name);
        return it == kept.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<QString> keep(const QString &name, const std::vector<dunel::capture::ControlSetting> &controls) override
    {
        kept[name] = controls;
        return std::nullopt;
    }
};

TEST_F(SourceDialogTest, APresetSavedFromTheControlsIsAppliedAgainAutomaticsFirstAndAnUnknownOneIsReported)
{
    ShelfInMemory shelf;
    device.onWrite = exposureFollowsMode;
    dialog = std::make_unique<SourceDialog>(QStringLiteral("Test Cam"), device, nullptr, &shelf);
    QObject::connect(dialog.get(), &SourceDialog::failed, [this](const QString &m) { failures.push_back(m); });
    auto *name = dialog->findChild<QComboBox *>(QStringLiteral("presetName"));
    auto *save = dialog->findChild<QPushButton *>(QStringLiteral("savePreset"));
    auto *apply = dialog->findChild<QPushButton *>(QStringLiteral("applyPreset"));
    ASSERT_TRUE(name && save && apply);

    // Manual exposure at 300 as the table starts.
    name->setCurrentText(QStringLiteral("bright"));
    save->click();
    ASSERT_EQ(shelf.kept.count(QStringLiteral("bright")), 1u);
    const auto &kept = shelf.kept[QStringLiteral("bright")];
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
    device.at(Exposure).value = 156;
    device.writes.clear();
    apply->click();
    ASSERT_FALSE(device.writes.empty());
    EXPECT_EQ(device.writes.front(), (FakeControlDevice::Write{AutoExposure, 1}));
    EXPECT_EQ(device.at(Exposure).value, 300);
    EXPECT_EQ(shown(Exposure), 300);
    for (QWidget *w : widgetsOf(Exposure))
        EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(failures.empty()) << failures.front().toStdString();

    name->setCurrentText(QStringLiteral("nothing like it"));
    device.writes.clear();
    apply->click();
    EXPECT_TRUE(device.writes.empty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures.front().contains(QStringLiteral("nothing like it")));
}

TEST(SourceDialogOddDevice, AnEmptyRangeIsShownAsSuch)
{
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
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
    EXPECT_EQ(dialog.findChild<QLineEdit *>(QStringLiteral("control_%1").arg(Brightness))->text(), "3");
    EXPECT_NE(dialog.findChild<QLineEdit *>(QStringLiteral("control_%1").arg(Gain)), nullptr);
    EXPECT_TRUE(device.writes.empty());
}

class GoneDevice : public FakeControlDevice {
public:
    using FakeControlDevice::FakeControlDevice;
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
    void check() const
    {
        if (gone)
            throw dunel::capture::CaptureError("Test Cam: No such device");
    }
};

TEST(SourceDialogUnplugged, IsReportedOnceAndNeverThrows)
{
    std::vector<QString> failures;
    auto record = [&failures](const QString &m) { failures.push_back(m); };

    GoneDevice before(cameraTable());
    before.gone = true;
    SourceDialog empty(QStringLiteral("Test Cam"), before);
    QObject::connect(&empty, &SourceDialog::failed, record);
    EXPECT_NE(empty.findChild<QLabel *>(QStringLiteral("noControls")), nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("No such device")));

    failures.clear();
    GoneDevice during(cameraTable());
    SourceDialog dialog(QStringLiteral("Test Cam"), during);
    QObject::connect(&dialog, &SourceDialog::failed, record);
    during.gone = true;
    dialog.findChild<QSpinBox *>(QStringLiteral("control_%1").arg(Brightness))->setValue(1);
    dialog.resetToDefaults();
    EXPECT_EQ(failures.size(), 2u) << "one report per user action";
}

} // namespace
