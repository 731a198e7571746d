/*
 * Gives the Source dialog tests a device, a way to open a dialog on it and a way to read its
 * widgets back by control id. The controls go from cameraTable() into the device and from there
 * into the dialog that open() builds; find(), shown() and widgetsOf() then look into that dialog.
 * They need open() to have run, or a dialog made by the test itself, since the pointer starts out
 * null. Writes are read from the device and reported errors from failures.
 */
#pragma once

// The Source dialog on a fake camera's control table: one control of every
// kind V4L2 has (integers in and beyond an int's range, a boolean, menus with
// a gap, an integer menu, a button), in two classes, with a read-only, an
// inactive and an automatic that gates another.

#include "dialogs/source_dialog.h"
#include "fixtures/fake_control_device.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

using dunel::capture::ControlInfo;
using dunel::capture::ControlType;
using dunel::dialogs::SourceDialog;
using dunel::test::FakeControlDevice;

constexpr std::uint32_t kUser = 0x00980000;
constexpr std::uint32_t kCamera = 0x009a0000;

// Unscoped with a fixed underlying type, so the names can be passed and compared as std::uint32_t
// ids without casts.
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

// 2 to the power of 40 is far above the largest 32-bit int, so this range fits neither a slider
// nor a spin box.
constexpr std::int64_t kHugeLimit = std::int64_t{1} << 40;

inline FakeControlDevice::Control control(std::uint32_t id, ControlType type, const char *name, std::int64_t min,
                                   std::int64_t max, std::int64_t step, std::int64_t def, std::int64_t value)
{
    FakeControlDevice::Control c;
    c.info.id = id;
    c.info.type = type;
    c.info.name = QString::fromUtf8(name);
    // The mask keeps the class part of the id: 0x009a0902 gives 0x009a0000, which is kCamera.
    c.info.controlClass = id & 0x0fff0000;
    c.info.className = c.info.controlClass == kUser ? QStringLiteral("User Controls") : QStringLiteral("Camera Controls");
    c.info.minimum = min;
    c.info.maximum = max;
    c.info.step = step;
    c.info.defaultValue = def;
    c.value = value;
    return c;
}

// Apart from Gain and PanReset, each control starts at a value other than its default, so a reset
// has something to change. Tests repeat these numbers as their expected values.
inline std::vector<FakeControlDevice::Control> cameraTable()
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
    // The result of the search is dereferenced at once, so the id must be in the table.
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
inline void exposureFollowsMode(FakeControlDevice &d, std::uint32_t id, std::int64_t v)
{
    // Writing 1, manual mode, makes the exposure active again; any other value makes it inactive.
    // Writes to other controls change nothing here.
    if (id == AutoExposure)
        d.at(Exposure).info.inactive = v != 1;
}

class SourceDialogTest : public testing::Test {
public:
    // Declared before dialog, so the dialog that uses the device is destroyed first.
    FakeControlDevice device{cameraTable()};
    std::vector<QString> failures;
    std::unique_ptr<SourceDialog> dialog;

    // Can be called again to build a new dialog from the device's present state. It installs its
    // own write hook, so a test that wants a different one sets it afterwards. Signals sent during
    // construction are not recorded, as the connection is made after it.
    void open()
    {
        device.onWrite = exposureFollowsMode;
        dialog = std::make_unique<SourceDialog>(QStringLiteral("Test Cam"), device);
        QObject::connect(dialog.get(), &SourceDialog::failed, [this](const QString &m) { failures.push_back(m); });
    }
    template <typename W>
    W *find(std::uint32_t id)
    {
        // The widgets of one control share an object name with the id in decimal, and the type W
        // tells a slider from its spin box. The result is null if there is no such widget.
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
        // A menu is read by the item's data and not by its index: the third item of PowerLine
        // gives 3.
        if (auto *combo = find<QComboBox>(id))
            return combo->currentData().toLongLong();
        // A push button has no value to show, so asking for PanReset ends here as well.
        ADD_FAILURE() << "no widget for control " << id;
        return -1;
    }
    std::vector<QWidget *> widgetsOf(std::uint32_t id)
    {
        const QList<QWidget *> all = dialog->findChildren<QWidget *>(QStringLiteral("control_%1").arg(id));
        return {all.begin(), all.end()};
    }
};
