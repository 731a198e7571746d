/*
 * Checks that integer controls with V4L2 ids drive two GStreamer elements: brightness, contrast,
 * saturation and hue go to a videobalance, the pattern menu to a videotestsrc. Values are written
 * through PatternControls and then read back twice, from the control and from the element's own
 * property, so a write that was only remembered would show. The elements are never put in a
 * pipeline; their properties alone are tested.
 */
#include "device/gst_runtime.h"
#include "test_pattern/pattern_controls.h"
#include "device/capture_error.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

namespace {

using dunel::capture::CaptureError;
using dunel::capture::ControlType;
using dunel::capture::GstElementPtr;
using dunel::capture::PatternControls;

// GStreamer must be initialised before an element is made, and the fixture's members call this
// before a test body runs.
GstElementPtr make(const char *factory)
{
    dunel::capture::initGStreamer();
    return GstElementPtr(gst_element_factory_make(factory, nullptr), dunel::capture::HasRef);
}

class PatternControlsTest : public testing::Test {
protected:
    // Declaration order matters: controls is built from the two pointers above it, so it must stay
    // last. It is also destroyed first, before the elements go.
    GstElementPtr pattern = make("videotestsrc");
    GstElementPtr balance = make("videobalance");
    PatternControls controls{pattern.get(), balance.get()};

    double balanceProperty(const char *name) const
    {
        // No test expects -42, so a read that fails to fill v cannot pass; -1 does the same for
        // the pattern below.
        double v = -42;
        g_object_get(balance.get(), name, &v, nullptr);
        return v;
    }
    int patternProperty() const
    {
        int v = -1;
        g_object_get(pattern.get(), "pattern", &v, nullptr);
        return v;
    }
};

TEST_F(PatternControlsTest, ListsPictureControlsWithElementRangesAndDefaults)
{
    struct Expected {
        std::uint32_t id;
        ControlType type;
        std::int64_t min, max, def;
        std::uint32_t controlClass;
    };
    // Rows are compared by position, so the order of the list is checked too. Ranges are the
    // element's properties times 100: contrast runs from 0 to 2 with default 1, hence 0, 200 and
    // 100. The menu's last index is taken from its size, as the number of patterns depends on the
    // installed GStreamer.
    const Expected expected[] = {
        {V4L2_CID_BRIGHTNESS, ControlType::Integer, -100, 100, 0, V4L2_CTRL_CLASS_USER},
        {V4L2_CID_CONTRAST, ControlType::Integer, 0, 200, 100, V4L2_CTRL_CLASS_USER},
        {V4L2_CID_SATURATION, ControlType::Integer, 0, 200, 100, V4L2_CTRL_CLASS_USER},
        {V4L2_CID_HUE, ControlType::Integer, -100, 100, 0, V4L2_CTRL_CLASS_USER},
        {V4L2_CID_TEST_PATTERN, ControlType::Menu, 0, static_cast<std::int64_t>(controls.menu(V4L2_CID_TEST_PATTERN).size()) - 1, 0,
         V4L2_CTRL_CLASS_IMAGE_PROC},
    };
    const auto list = controls.controls();
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].name.toStdString());
        EXPECT_EQ(list[i].id, expected[i].id);
        EXPECT_EQ(list[i].type, expected[i].type);
        EXPECT_EQ(list[i].minimum, expected[i].min);
        EXPECT_EQ(list[i].maximum, expected[i].max);
        EXPECT_EQ(list[i].defaultValue, expected[i].def);
        EXPECT_EQ(list[i].controlClass, expected[i].controlClass);
        EXPECT_FALSE(list[i].name.isEmpty());
        // A fresh element is at its defaults.
        EXPECT_EQ(controls.value(list[i].id), expected[i].def);
    }
}

TEST_F(PatternControlsTest, WritesReachTheVideobalance)
{
    struct Case {
        std::uint32_t id;
        std::int64_t value;
        const char *property;
        double expected;
    };
    for (const Case &c : {Case{V4L2_CID_BRIGHTNESS, 50, "brightness", 0.5}, Case{V4L2_CID_BRIGHTNESS, -100, "brightness", -1.0},
                          Case{V4L2_CID_CONTRAST, 150, "contrast", 1.5}, Case{V4L2_CID_SATURATION, 0, "saturation", 0.0},
                          Case{V4L2_CID_HUE, -25, "hue", -0.25}}) {
        SCOPED_TRACE(c.property);
        controls.setValue(c.id, c.value);
        EXPECT_DOUBLE_EQ(balanceProperty(c.property), c.expected);
        // Reading back must give the same integer: -25 is stored as -0.25 and returns as -25.
        EXPECT_EQ(controls.value(c.id), c.value);
    }
}

TEST_F(PatternControlsTest, PatternMenuSelectsVideotestsrcPattern)
{
    const auto menu = controls.menu(V4L2_CID_TEST_PATTERN);
    ASSERT_GT(menu.size(), 10u);
    EXPECT_EQ(menu.front().index, 0);
    EXPECT_TRUE(menu.front().label.contains(QLatin1String("SMPTE"))) << menu.front().label.toStdString();
    // Found by label, not by a fixed number. The index found is then expected in the element's
    // property unchanged, so menu indexes and videotestsrc's pattern values must agree.
    const auto snow = std::find_if(menu.begin(), menu.end(), [](const auto &e) { return e.label.contains(QLatin1String("snow"), Qt::CaseInsensitive); });
    ASSERT_NE(snow, menu.end());
    controls.setValue(V4L2_CID_TEST_PATTERN, snow->index);
    EXPECT_EQ(patternProperty(), snow->index);
    EXPECT_EQ(controls.value(V4L2_CID_TEST_PATTERN), snow->index);
}

TEST_F(PatternControlsTest, RefusesOutOfRangeValuesAndUnknownIds)
{
    // Start away from the default: a refused write that clamped would leave 1.0 or -1.0, and one
    // that reset would leave 0, where 0.3 is expected at the end.
    controls.setValue(V4L2_CID_BRIGHTNESS, 30);
    const auto menuSize = static_cast<std::int64_t>(controls.menu(V4L2_CID_TEST_PATTERN).size());
    struct Case {
        std::uint32_t id;
        std::int64_t value;
    };
    // The out-of-range values lie one step outside: menu indexes start at 0, so menuSize is the
    // first past the last entry. Exposure is an id the list does not offer, refused whatever the
    // value.
    for (const Case &c : {Case{V4L2_CID_BRIGHTNESS, 101}, Case{V4L2_CID_BRIGHTNESS, -101}, Case{V4L2_CID_CONTRAST, -1},
                          Case{V4L2_CID_TEST_PATTERN, menuSize}, Case{V4L2_CID_TEST_PATTERN, -1},
                          Case{V4L2_CID_EXPOSURE, 1}}) {
        SCOPED_TRACE(testing::Message() << c.id << " = " << c.value);
        EXPECT_THROW(controls.setValue(c.id, c.value), CaptureError);
    }
    EXPECT_DOUBLE_EQ(balanceProperty("brightness"), 0.3);
    EXPECT_EQ(patternProperty(), 0);
    EXPECT_THROW(controls.value(V4L2_CID_EXPOSURE), CaptureError);
    EXPECT_THROW(controls.menu(V4L2_CID_EXPOSURE), CaptureError);
}

} // namespace
