// A preset's controls: taken from a camera as the user can set them, and
// written to another in an order that respects inactive controls, with what
// the camera has not or does not take named.

#include "controls/control_presets.h"

#include "fixtures/webcam_controls.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

namespace {

using dunel::capture::applyControlSettingsAsPreset;
using dunel::capture::ControlSetting;
using dunel::capture::currentControlSettings;
using dunel::test::FakeControlDevice;
using dunel::test::webcamControls;

constexpr std::int64_t manual = V4L2_EXPOSURE_MANUAL, aperturePriority = V4L2_EXPOSURE_APERTURE_PRIORITY;

TEST(ControlPresets, WhatIsTakenFromOneCameraIsInForceOnAnotherAutomaticsFirst)
{
    FakeControlDevice locked = webcamControls(manual, true);
    locked.at(V4L2_CID_EXPOSURE_ABSOLUTE).value = 300;
    locked.at(V4L2_CID_GAIN).value = 77;
    const std::vector<ControlSetting> taken = currentControlSettings(locked);
    // Not the temperature (inactive under the automatic), the read-only one
    // or the button; menus and booleans in words.
    EXPECT_EQ(taken, (std::vector<ControlSetting>{{QStringLiteral("auto_exposure"), QStringLiteral("Manual Mode")},
                                                  {QStringLiteral("exposure_time_absolute"), QStringLiteral("300")},
                                                  {QStringLiteral("gain"), QStringLiteral("77")},
                                                  {QStringLiteral("white_balance_automatic"), QStringLiteral("on")}}));

    // Another camera at its defaults: exposure time inactive, white balance
    // manual. The preset in reverse, as a hand-written one could be: the
    // exposure time would meet auto-exposure still on.
    FakeControlDevice other = webcamControls(aperturePriority, false);
    const std::vector<ControlSetting> reversed(taken.rbegin(), taken.rend());
    const auto applied = applyControlSettingsAsPreset(other, reversed);
    using Write = FakeControlDevice::Write;
    EXPECT_EQ(other.writes, (std::vector<Write>{{V4L2_CID_AUTO_WHITE_BALANCE, 1},
                                                {V4L2_CID_EXPOSURE_AUTO, manual},
                                                {V4L2_CID_GAIN, 77},
                                                {V4L2_CID_EXPOSURE_ABSOLUTE, 300}}));
    EXPECT_TRUE(applied.refused.empty()) << applied.refused.join(u'\n').toStdString();
    EXPECT_EQ(applied.restored.size(), 4);
    EXPECT_EQ(currentControlSettings(other), taken);
}

TEST(ControlPresets, WhatTheCameraHasNotOrDoesNotTakeIsNamedAndTheRestWritten)
{
    FakeControlDevice device = webcamControls(aperturePriority, true);
    const auto applied = applyControlSettingsAsPreset(
        device, {{QStringLiteral("zoom_absolute"), QStringLiteral("2")},
                 {QStringLiteral("auto_exposure"), QStringLiteral("Shutter Priority Mode")},
                 {QStringLiteral("exposure_time_absolute"), QStringLiteral("9000")},
                 {QStringLiteral("white_balance_temperature"), QStringLiteral("5000")},
                 {QStringLiteral("gain"), QStringLiteral("60")}});
    EXPECT_EQ(device.writes, (std::vector<FakeControlDevice::Write>{{V4L2_CID_GAIN, 60}}));
    EXPECT_EQ(applied.restored, QStringList{QStringLiteral("Gain 60")});
    const QStringList &refused = applied.refused;
    ASSERT_EQ(refused.size(), 4) << refused.join(u'\n').toStdString();
    EXPECT_TRUE(refused[0].startsWith(QStringLiteral("zoom_absolute: the device has no such control")));
    EXPECT_TRUE(refused[1].contains(QStringLiteral("not on its menu")));
    EXPECT_TRUE(refused[2].contains(QStringLiteral("outside 3 to 2047")));
    // Under its automatic, which the preset leaves on.
    EXPECT_TRUE(refused[3].contains(QStringLiteral("still inactive")));
}

} // namespace
