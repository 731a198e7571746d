/*
 * Checks how a request that may leave size, format code or rate open is matched against a fixed
 * list of offers, and what the error says when nothing fits. Both tests put requests to the same
 * constant webcam list; the result holds a format on success and an error text otherwise.
 */
#include "formats/format_choice.h"

#include "fixtures/video_formats.h"

#include <gtest/gtest.h>

using namespace dunel::capture;
using dunel::capture::VideoFormat;
using dunel::capture::VideoFormats;

namespace {

// A webcam's offer in the format dialog's order.
const VideoFormats webcam{
    raw("YUY2", 320, 240, 30), raw("YUY2", 640, 480, 30),    raw("YUY2", 640, 480, 15),
    raw("YUY2", 1280, 720, 10), raw("YUY2", 1280, 720, 30000, 1001 * 3), jpeg(640, 480, 30),
    jpeg(1280, 720, 30),       jpeg(1920, 1080, 30),
};

TEST(FormatChoice, TakesTheOfferThatHasEveryPartAsked)
{
    struct Case {
        FormatRequest request;
        VideoFormat expected;
    };
    // An empty part matches every offer. 1280×720 alone fits YUY2 at 10 and 9.99 fps and JPEG at
    // 30: raw goes before the faster JPEG, then 10 before 9.99. Asking for 9.99 still gives 10,
    // since 0.01 is about 0.1 percent off and the faster offer within the tolerance wins over the
    // exact 30000/3003.
    const std::vector<Case> cases{
        {{QSize(1280, 720), {}, {}}, raw("YUY2", 1280, 720, 10)},           // raw first, then fastest
        {{QSize(1280, 720), QStringLiteral("MJPG"), {}}, jpeg(1280, 720, 30)},
        {{{}, QStringLiteral("YUYV"), {}}, raw("YUY2", 640, 480, 30)},      // V4L2's code for YUY2, near 640×480
        {{{}, QStringLiteral("YUY2"), 15.0}, raw("YUY2", 640, 480, 15)},
        {{QSize(1280, 720), {}, 10.0}, raw("YUY2", 1280, 720, 10)},
        {{QSize(1280, 720), {}, 9.99}, raw("YUY2", 1280, 720, 10)},          // within half a percent
        {{{}, {}, 30.0}, raw("YUY2", 640, 480, 30)},
        {{QSize(1920, 1080), {}, {}}, jpeg(1920, 1080, 30)},
    };
    for (const Case &c : cases) {
        const FormatChoice choice = chooseFormat(webcam, c.request);
        // ASSERT, because the format is dereferenced next; the error tells why it is missing.
        ASSERT_TRUE(choice.format) << choice.error.toStdString();
        EXPECT_EQ(*choice.format, c.expected) << c.expected.width << "x" << c.expected.height;
    }
}

TEST(FormatChoice, NoMatchListsTheNearestOffers)
{
    // Size and code fit two offers and only the rate fails, so just those two are named, fastest
    // first.
    const FormatChoice rate = chooseFormat(webcam, {QSize(1280, 720), QStringLiteral("YUYV"), 60.0});
    EXPECT_FALSE(rate.format);
    EXPECT_EQ(rate.error.toStdString(), QStringLiteral("no format YUYV 1280x720 at 60 fps among the device's; nearest: "
                                         "YUY2 1280×720 at 10 fps, YUY2 1280×720 at 9.99 fps").toStdString());

    const FormatChoice size = chooseFormat(webcam, {QSize(800, 600), {}, {}});
    EXPECT_FALSE(size.format);
    EXPECT_TRUE(size.error.startsWith(QStringLiteral("no format 800x600 among the device's; nearest: YUY2 640×480 at 30 fps, ")))
        << size.error.toStdString();
    // The offer furthest in size is still listed; the order between the first and this one is left
    // open.
    EXPECT_TRUE(size.error.contains(QStringLiteral("JPEG 1920×1080 at 30 fps")));

    EXPECT_EQ(chooseFormat({}, {QSize(640, 480), {}, {}}).error.toStdString(),
              "no format 640x480: the device offers none");
}

} // namespace
