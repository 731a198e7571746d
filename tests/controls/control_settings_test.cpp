/*
 * Checks how control settings given as name and value text become writes to a camera, run against
 * a fake device that records what it is sent. A table of seven made-up controls covers integers,
 * menus, a boolean, an integer menu and a read-only value. The tests pass settings to
 * applyControlSettings, which finds the control by name, turns the text into a number and writes
 * it, or returns a message. The checks then compare the device's recorded writes and that message.
 * A device is built afresh wherever writes are compared, because its record of writes grows with
 * use.
 */
#include "fixtures/fake_control_device.h"
#include "controls/control_settings.h"

#include <gtest/gtest.h>

using namespace dunel::capture;
using dunel::capture::ControlInfo;
using dunel::capture::ControlType;
using dunel::test::FakeControlDevice;

namespace {

// These ids are private to the table below and just have to differ from one another. Settings find
// a control by its name, so no real V4L2 id is needed here.
constexpr std::uint32_t brightnessId = 1, autoExposureId = 2, exposureId = 3, lineFrequencyId = 4, ledId = 5,
                        rateMenuId = 6, firmwareId = 7;

// The step defaults to 1, so a control without an explicit step takes every whole number in its
// range. Flags such as readOnly keep their defaults, and the caller sets them afterwards.
ControlInfo info(std::uint32_t id, ControlType type, const char *name, std::int64_t min, std::int64_t max,
                 std::int64_t step = 1)
{
    ControlInfo c;
    c.id = id;
    c.type = type;
    c.name = QString::fromUtf8(name);
    c.minimum = min;
    c.maximum = max;
    c.step = step;
    return c;
}

// A webcam's controls as a UVC driver names them.
FakeControlDevice camera()
{
    // Set apart because info() takes no flags. The range 0 to 100 would admit the value 1 used
    // below, so the refusal there can come from the read-only flag alone.
    ControlInfo firmware = info(firmwareId, ControlType::Integer, "Firmware Version", 0, 100);
    firmware.readOnly = true;
    // The order matters: the message for an unknown name lists the controls as they stand here,
    // starting with brightness, auto_exposure and exposure_time_absolute. The menu of Auto
    // Exposure has holes at 0 and 2, so a number can be within the range and still not be an
    // entry.
    return FakeControlDevice({
        {info(brightnessId, ControlType::Integer, "Brightness", -64, 64), 0, {}},
        {info(autoExposureId, ControlType::Menu, "Auto Exposure", 0, 3), 3,
         {{1, QStringLiteral("Manual Mode")}, {3, QStringLiteral("Aperture Priority Mode")}}},
        {info(exposureId, ControlType::Integer, "Exposure Time, Absolute", 3, 2047, 4), 156, {}},
        {info(lineFrequencyId, ControlType::Menu, "Power Line Frequency", 0, 2), 1,
         {{0, QStringLiteral("Disabled")}, {1, QStringLiteral("50 Hz")}, {2, QStringLiteral("60 Hz")}}},
        {info(ledId, ControlType::Boolean, "LED1 Mode", 0, 1), 0, {}},
        {info(rateMenuId, ControlType::IntegerMenu, "Frame Rate", 0, 1), 0,
         {{0, QStringLiteral("15")}, {1, QStringLiteral("30")}}},
        {firmware, 7, {}},
    });
}

TEST(ControlSettings, NamesAreSpelledAsV4l2ToolsDo)
{
    // Letters become lower case, and a run of other characters becomes one underscore, with none
    // at either end. The comma and space in "Exposure Time, Absolute" give one underscore, and "
    // Gain (dB)  " gives gain_db. A name already in this spelling stays as it is.
    const std::vector<std::pair<const char *, const char *>> cases{
        {"Exposure Time, Absolute", "exposure_time_absolute"},
        {"Auto Exposure", "auto_exposure"},
        {"White Balance Temperature, Auto", "white_balance_temperature_auto"},
        {"  Gain (dB)  ", "gain_db"},
        {"LED1 Mode", "led1_mode"},
        {"brightness", "brightness"},
    };
    for (const auto &[display, expected] : cases)
        EXPECT_EQ(v4l2ControlName(QString::fromUtf8(display)), QString::fromUtf8(expected)) << display;
}

TEST(ControlSettings, WritesInOrderAndTakesMenuEntriesByName)
{
    FakeControlDevice device = camera();
    // Names are accepted in either spelling, and menu entries by label, by label spelled like a
    // name, or by index. The exposure time 303 is on its steps, as 3 + 75 × 4 = 303.
    const std::vector<ControlSetting> settings{
        {QStringLiteral("auto_exposure"), QStringLiteral("manual_mode")},
        {QStringLiteral("exposure_time_absolute"), QStringLiteral("303")},
        {QStringLiteral("Power Line Frequency"), QStringLiteral("60 Hz")},
        {QStringLiteral("brightness"), QStringLiteral("-10")},
        {QStringLiteral("led1_mode"), QStringLiteral("on")},
        {QStringLiteral("frame_rate"), QStringLiteral("30")},
        {QStringLiteral("auto_exposure"), QStringLiteral("3")},
    };
    EXPECT_EQ(applyControlSettings(device, settings), std::nullopt);
    // Menus are written as indices: "60 Hz" becomes 2, and the frame rate "30" becomes 1, matched
    // by its label since the range ends at 1. Auto Exposure appears twice because repeated
    // settings are not merged; the later one is a write of its own.
    const std::vector<FakeControlDevice::Write> expected{{autoExposureId, 1}, {exposureId, 303}, {lineFrequencyId, 2},
                                                         {brightnessId, -10}, {ledId, 1},        {rateMenuId, 1},
                                                         {autoExposureId, 3}};
    EXPECT_EQ(device.writes, expected);
    // The list is read again for each setting: a write may change the others.
    EXPECT_EQ(device.controlsCalls, 7);
}

TEST(ControlSettings, RefusalsNameTheControlAndStopBeforeLaterWrites)
{
    // The values sit just past a rule: 65 is one above the maximum of 64, 5 falls between the
    // steps 3 and 7, and 2 is inside the 0 to 3 range of Auto Exposure but has no menu entry.
    const std::vector<std::pair<ControlSetting, const char *>> cases{
        {{QStringLiteral("exposure"), QStringLiteral("5")},
         "control 'exposure': the device has no such control (it has brightness, auto_exposure, exposure_time_absolute"},
        {{QStringLiteral("brightness"), QStringLiteral("65")}, "control brightness=65: 65 is outside -64 to 64"},
        {{QStringLiteral("brightness"), QStringLiteral("bright")}, "control brightness=bright: 'bright' is not a whole number"},
        {{QStringLiteral("exposure_time_absolute"), QStringLiteral("5")}, "5 is not on its steps of 4 from 3"},
        {{QStringLiteral("auto_exposure"), QStringLiteral("2")},
         "control auto_exposure=2: '2' is not on its menu: 1 (Manual Mode), 3 (Aperture Priority Mode)"},
        {{QStringLiteral("auto_exposure"), QStringLiteral("shutter")}, "'shutter' is not on its menu"},
        {{QStringLiteral("led1_mode"), QStringLiteral("2")}, "control led1_mode=2: '2' is not 0 or 1"},
        {{QStringLiteral("firmware_version"), QStringLiteral("1")}, "control firmware_version=1: it is read-only"},
    };
    for (const auto &[setting, message] : cases) {
        FakeControlDevice device = camera();
        // The second setting is valid by itself. It would show up as a write if the function went
        // on after the refusal, so the empty list below proves that it stopped.
        const auto error = applyControlSettings(device, {setting, {QStringLiteral("brightness"), QStringLiteral("1")}});
        ASSERT_TRUE(error) << setting.name.toStdString();
        EXPECT_TRUE(error->contains(QString::fromUtf8(message))) << error->toStdString();
        // Some of the fragments above come from the middle of a message, so the start is checked
        // separately for all the cases.
        EXPECT_TRUE(error->startsWith(QStringLiteral("control "))) << error->toStdString();
        EXPECT_TRUE(device.writes.empty()) << setting.name.toStdString();
    }

    FakeControlDevice device = camera();
    // The value 3 is within -64 to 64 and passes the checks made before writing, so the refusal
    // comes from the device itself. Its own words are expected in brackets after the setting.
    device.refused.insert(brightnessId);
    const auto error = applyControlSettings(device, {{QStringLiteral("brightness"), QStringLiteral("3")}});
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("control brightness=3: the device refused it (fake device refused 3")))
        << error->toStdString();
}

} // namespace
