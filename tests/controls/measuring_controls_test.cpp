// The automatics-off action and the two ways every control folder reads a
// control: found by its id, its value in words.

#include "controls/control_lookup.h"
#include "controls/measuring_controls.h"

#include "fixtures/fake_control_device.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

namespace {

using dunel::capture::ControlType;
using dunel::capture::turnAutomaticsOff;
using dunel::capture::valueInWords;
using dunel::test::FakeControlDevice;

// Builds an entry of the fake's table. The minimum, the step and the flags keep their defaults,
// and the menu stays empty until the caller fills it.
FakeControlDevice::Control control(std::uint32_t id, const char *name, ControlType type, std::int64_t max,
                                   std::int64_t value)
{
    FakeControlDevice::Control c;
    c.info.id = id;
    c.info.name = QString::fromLatin1(name);
    c.info.type = type;
    c.info.maximum = max;
    c.value = value;
    return c;
}

TEST(ValueInWords, MenusByLabelBooleansAsOnOffTheRestAsNumbers)
{
    // The ids are the real V4L2 ones, since the automatics are found by id and not by their
    // display name.
    auto exposure = control(V4L2_CID_EXPOSURE_AUTO, "Auto Exposure", ControlType::Menu, 3, 3);
    exposure.menu = {{1, QStringLiteral("Manual Mode")}, {3, QStringLiteral("Aperture Priority Mode")}};
    // An integer menu's value is an index; the entry's label is the number it stands for.
    auto bitrate = control(V4L2_CID_MPEG_VIDEO_BITRATE, "Bitrate", ControlType::IntegerMenu, 2, 0);
    // Index 1 is left out, so an entry's position in the list differs from its index: 4000000 is
    // second in the list but has index 2.
    bitrate.menu = {{0, QStringLiteral("1000000")}, {2, QStringLiteral("4000000")}};
    FakeControlDevice device({exposure, bitrate});
    // Just the info is kept, and neither control is put in the device's table. Their words
    // therefore have to come from the type and the value, without asking the device for a menu.
    const auto gain = control(V4L2_CID_AUTOGAIN, "Gain, Automatic", ControlType::Boolean, 1, 0).info;
    const auto brightness = control(V4L2_CID_BRIGHTNESS, "Brightness", ControlType::Integer, 255, 0).info;

    struct Case {
        dunel::capture::ControlInfo info;
        std::int64_t value;
        const char *words;
    };
    // The value is passed in and need not be the one the device holds: the bitrate stands at 0 in
    // the table, yet asking for 2 gives the label of index 2. A menu value without an entry falls
    // back to its number.
    const Case cases[] = {
        {exposure.info, 3, "Aperture Priority Mode"},
        {exposure.info, 2, "2"}, // not on the menu
        {bitrate.info, 2, "4000000"},
        {gain, 1, "on"},
        {gain, 0, "off"},
        {brightness, -7, "-7"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(valueInWords(device, c.info, c.value), QString::fromLatin1(c.words))
            << c.info.name.toStdString() << " = " << c.value;
}

TEST(MeasuringControls, TurnsAutomaticsOffAndReportsWhatTheDeviceReadsBack)
{
    auto exposure = control(V4L2_CID_EXPOSURE_AUTO, "Auto Exposure", ControlType::Menu, 3, 3);
    exposure.menu = {{1, QStringLiteral("Manual Mode")}, {3, QStringLiteral("Aperture Priority Mode")}};
    // Three starting states are covered: automatics that are on (the exposure at 3, the white
    // balance at 1), one that is already off (the gain), and a control that is no automatic at
    // all.
    FakeControlDevice device({
        exposure,
        control(V4L2_CID_AUTOGAIN, "Gain, Automatic", ControlType::Boolean, 1, 0),
        control(V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic", ControlType::Boolean, 1, 1),
        control(V4L2_CID_BRIGHTNESS, "Brightness", ControlType::Integer, 255, 128),
    });
    const auto changes = turnAutomaticsOff(device);
    // Four controls give three reports. Brightness has none, while the gain has one although
    // nothing had to be changed, so a reader can tell "already off" from "not there".
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].name, QStringLiteral("Auto Exposure"));
    // before and after hold words and not numbers: 3 and 1 appear as their menu labels.
    EXPECT_EQ(changes[0].before, QStringLiteral("Aperture Priority Mode"));
    EXPECT_EQ(changes[0].after, QStringLiteral("Manual Mode"));
    EXPECT_TRUE(changes[0].changed);
    EXPECT_FALSE(changes[1].changed) << "autogain was off already";
    EXPECT_EQ(changes[1].after, QStringLiteral("off"));
    EXPECT_TRUE(changes[2].changed);
    // Asks the fake itself, so the report cannot merely claim the change.
    EXPECT_EQ(device.at(V4L2_CID_AUTO_WHITE_BALANCE).value, 0);
    EXPECT_EQ(device.at(V4L2_CID_BRIGHTNESS).value, 128) << "other controls left alone";

    // A refusal is shown with what the device still holds.
    FakeControlDevice stubborn({control(V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic", ControlType::Boolean, 1, 1)});
    // The fake turns down writes to this id, so its value stays at 1.
    stubborn.refused.insert(V4L2_CID_AUTO_WHITE_BALANCE);
    const auto refused = turnAutomaticsOff(stubborn);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_FALSE(refused[0].changed);
    // The report gives "on", what the device holds after the attempt, and not the "off" that was
    // asked for. The reason is in error, and the function returns normally instead of throwing.
    EXPECT_EQ(refused[0].after, QStringLiteral("on"));
    EXPECT_FALSE(refused[0].error.isEmpty());
}

} // namespace
