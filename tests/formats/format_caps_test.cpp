/*
 * Checks the way from GStreamer caps to a list of concrete formats and back, the choice of a start
 * format from such a list, and how device nodes are told apart, ordered and described. Caps and
 * node properties are written as strings and turned into GStreamer objects, so these checks need
 * no camera; only the last test looks at the machine it runs on. GStreamer must be initialised
 * before a string is parsed: parse() sees to that itself, and tests that build caps or structures
 * without it first do so on their own. Expected lists are compared whole, so order and duplicates
 * count.
 */
#include "device/device_list.h"
#include "device/device_properties.h"
#include "formats/format_caps.h"
#include "device/gst_runtime.h"

#include "fixtures/video_formats.h"

#include <gtest/gtest.h>

#include <limits>

#include <QDir>

namespace {

using dunel::capture::GstCapsPtr;
using dunel::capture::VideoFormat;
using dunel::capture::VideoFormats;

GstCapsPtr parse(const char *text)
{
    dunel::capture::initGStreamer();
    // gst_caps_from_string hands its caller a reference; HasRef lets the pointer take that one
    // over, as a further one would leak the caps.
    GstCapsPtr caps(gst_caps_from_string(text), dunel::capture::HasRef);
    // A string that does not parse gives null. ASSERT_TRUE would not compile in a function that
    // returns a value, so the failure is reported here and the test goes on with the null caps.
    EXPECT_TRUE(caps) << text;
    return caps;
}

struct ExpansionCase {
    const char *what;
    const char *caps;
    // In the order the dialog shows them; a rate of 0 stands for caps that name no rate.
    VideoFormats expected;
};

class FormatExpansion : public testing::TestWithParam<ExpansionCase> {};

TEST_P(FormatExpansion, ListsEveryConcreteFormatInDialogOrder)
{
    const GstCapsPtr caps = parse(GetParam().caps);
    EXPECT_EQ(dunel::capture::formatsFromCaps(caps.get()), GetParam().expected);
}

// Tests are named case0, case1 and so on by position, because gtest names allow no spaces as the
// labels have; a row put in the middle renumbers those after it. On the stepwise grid 176×144 is
// 11 and 9 steps of 16 and stays, while 160×120 goes because 120 / 16 is 7.5. In the rate range up
// to 27/1 the maximum is no common rate and is listed in front of 25.
INSTANTIATE_TEST_SUITE_P(
    Caps, FormatExpansion,
    testing::Values(
        // A typical UVC camera: discrete sizes with rate lists, JPEG listed
        // first by the driver, still raw first, smallest first, fastest first.
        ExpansionCase{"uvc",
                      "image/jpeg,width=1280,height=720,framerate={30/1,15/1};"
                      "video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,15/1};"
                      "video/x-raw,format=YUY2,width=320,height=240,framerate={ 15/1, 30/1 }",
                      {raw("YUY2", 320, 240, 30), raw("YUY2", 320, 240, 15), raw("YUY2", 640, 480, 30),
                       raw("YUY2", 640, 480, 15), jpeg(1280, 720, 30), jpeg(1280, 720, 15)}},
        ExpansionCase{"duplicates and equal fractions",
                      "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"
                      "video/x-raw,format=YUY2,width=640,height=480,framerate=60/2",
                      {raw("YUY2", 640, 480, 30)}},
        ExpansionCase{"pixel formats keep the device's order",
                      "video/x-raw,format={NV12,YUY2},width=640,height=480,framerate=30000/1001",
                      {raw("NV12", 640, 480, 30000, 1001), raw("YUY2", 640, 480, 30000, 1001)}},
        ExpansionCase{"rate range gives the common rates inside it",
                      "video/x-raw,format=GRAY8,width=640,height=480,framerate=[1/1,30/1]",
                      {raw("GRAY8", 640, 480, 30), raw("GRAY8", 640, 480, 25), raw("GRAY8", 640, 480, 24),
                       raw("GRAY8", 640, 480, 20), raw("GRAY8", 640, 480, 15), raw("GRAY8", 640, 480, 10),
                       raw("GRAY8", 640, 480, 5)}},
        ExpansionCase{"odd range maximum is offered too",
                      "video/x-raw,format=GRAY8,width=640,height=480,framerate=[10/1,27/1]",
                      {raw("GRAY8", 640, 480, 27), raw("GRAY8", 640, 480, 25), raw("GRAY8", 640, 480, 24),
                       raw("GRAY8", 640, 480, 20), raw("GRAY8", 640, 480, 15), raw("GRAY8", 640, 480, 10)}},
        // Stepwise sizes: only common sizes on the step grid (16..1024 by
        // 16 leaves out 160×120, 640×360, 800×600, 960×540), plus the maximum.
        ExpansionCase{"stepwise size range",
                      "video/x-raw,format=GRAY8,width=[16,1040,16],height=[16,784,16],framerate=30/1",
                      {raw("GRAY8", 176, 144, 30), raw("GRAY8", 320, 240, 30), raw("GRAY8", 352, 288, 30),
                       raw("GRAY8", 640, 480, 30), raw("GRAY8", 1024, 768, 30), raw("GRAY8", 1040, 784, 30)}},
        ExpansionCase{"no rate means whatever the source gives; DMABuf twins left out",
                      "video/x-raw(memory:DMABuf),format=NV12,width=640,height=480;"
                      "video/x-raw,format=NV12,width=320,height=240",
                      {raw("NV12", 320, 240, 0)}},
        ExpansionCase{"no pictures at all", "audio/x-raw,rate=44100,channels=2", {}},
        ExpansionCase{"any", "ANY", {}}),
    [](const testing::TestParamInfo<ExpansionCase> &param) { return "case" + std::to_string(param.index); });

TEST(FormatExpansion, PlaceholderRangesStayFinite)
{
    // What an element's template says ("any size, any rate") must not become
    // a 2147483647-pixel entry.
    const GstCapsPtr caps = parse("video/x-raw,format=I420,width=[1,2147483647],height=[1,2147483647],"
                                  "framerate=[0/1,2147483647/1]");
    const VideoFormats formats = dunel::capture::formatsFromCaps(caps.get());
    // Exactly 160 entries leave no room for the range's own maximum, which the narrower ranges
    // above do add. ASSERT, because front() and back() below are undefined on an empty list.
    ASSERT_EQ(formats.size(), 16u * 10u); // common sizes × common rates
    for (const auto &f : formats) {
        EXPECT_LE(f.width, 3840);
        EXPECT_LE(f.rateNumerator, 120);
    }
    // Smallest size at the fastest rate comes first, largest size at the slowest rate last.
    EXPECT_EQ(formats.front(), raw("I420", 160, 120, 120));
    EXPECT_EQ(formats.back(), raw("I420", 3840, 2160, 5));
}

// Answers a fuzzed camera gave: the extremes of int in a size range, and
// negative sides, which no picture has.
TEST(FormatExpansion, ExtremeAndNegativeSizesFromTheDevice)
{
    struct Case {
        const char *caps;
        VideoFormats expected;
    };
    // In the first row 160×120 is a common size and also the range's maximum, yet is listed once.
    // In the second, four pairs of sides are possible and only 320×240 has no negative one. In the
    // third the negative rate is dropped without losing the format's other rate.
    const Case cases[] = {
        {"video/x-raw,format=YUY2,width=[-2147483648,160],height=120,framerate=30/1", {raw("YUY2", 160, 120, 30)}},
        {"video/x-raw,format=YUY2,width={-5,320},height={240,-1},framerate=30/1", {raw("YUY2", 320, 240, 30)}},
        {"video/x-raw,format=YUY2,width=320,height=240,framerate={-30/1,15/1}", {raw("YUY2", 320, 240, 15)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caps);
        const GstCapsPtr caps = parse(c.caps);
        EXPECT_EQ(dunel::capture::formatsFromCaps(caps.get()), c.expected);
    }
    // Areas beyond 32 bits compare without wrapping.
    constexpr int most = std::numeric_limits<int>::max();
    // The area is about 4.6e18, which fits a signed 64-bit integer. Both offers have the same
    // size, so the rate decides and 30 must win over 5.
    EXPECT_EQ(dunel::capture::preferredStartFormat({raw("YUY2", most, most, 5), raw("YUY2", most, most, 30)}),
              raw("YUY2", most, most, 30));
}

TEST(FormatCaps, StartFormatIsRawNearestVgaAtItsFastestRate)
{
    using dunel::capture::preferredStartFormat;
    // Four offers are 640×480. JPEG at 60 loses to raw, and NV12 at 60 loses to YUY2 at 30, so a
    // faster rate does not outweigh the pixel format here; it only puts YUY2 at 30 before YUY2 at
    // 15.
    const VideoFormats uvc{raw("YUY2", 320, 240, 30), raw("YUY2", 640, 480, 15), raw("YUY2", 640, 480, 30),
                           raw("YUY2", 1280, 720, 10), raw("NV12", 640, 480, 60), jpeg(640, 480, 60)};
    EXPECT_EQ(preferredStartFormat(uvc), raw("YUY2", 640, 480, 30));
    // Raw beats JPEG even when only large raw sizes exist.
    EXPECT_EQ(preferredStartFormat({raw("YUY2", 1920, 1080, 5), raw("YUY2", 1280, 720, 10), jpeg(640, 480, 30)}),
              raw("YUY2", 1280, 720, 10));
    EXPECT_EQ(preferredStartFormat({jpeg(1280, 720, 30), jpeg(640, 480, 15), jpeg(640, 480, 30)}), jpeg(640, 480, 30));
    EXPECT_EQ(preferredStartFormat({jpeg(1280, 720, 30)}), jpeg(1280, 720, 30));
    // A picture too small for the profile's 321 columns or its row 120 only
    // when nothing larger is offered, of any media.
    EXPECT_EQ(preferredStartFormat({raw("YUY2", 160, 120, 30), jpeg(640, 480, 30)}), jpeg(640, 480, 30));
    // 1920×1080 is much further from 640×480 in area, but 176 columns are too few, so being large
    // enough is weighed before being near.
    EXPECT_EQ(preferredStartFormat({jpeg(176, 144, 30), jpeg(1920, 1080, 30)}), jpeg(1920, 1080, 30));
    // 640 columns would do, but 100 rows end at row 99 and row 120 is missing.
    EXPECT_EQ(preferredStartFormat({raw("YUY2", 640, 100, 30), raw("YUY2", 1280, 720, 10)}), raw("YUY2", 1280, 720, 10));
    EXPECT_EQ(preferredStartFormat({raw("YUY2", 160, 120, 30)}), raw("YUY2", 160, 120, 30));
    // An empty offer gives no format at all, which callers must tell from a default one.
    EXPECT_EQ(preferredStartFormat({}), std::nullopt);
}

TEST(FormatCaps, ChosenFormatRoundTripsThroughCaps)
{
    dunel::capture::initGStreamer();
    for (const VideoFormat &f : {raw("YUY2", 640, 480, 30), raw("NV12", 1280, 720, 30000, 1001), jpeg(1920, 1080, 15)}) {
        const GstCapsPtr caps = dunel::capture::capsForFormat(f);
        // Fixed caps hold one value per field, so they describe exactly one format; the single and
        // the list reader below must then agree on it. 30000/1001 has to come back as that same
        // fraction, not as a rounded rate.
        ASSERT_TRUE(gst_caps_is_fixed(caps.get()));
        EXPECT_EQ(dunel::capture::formatFromCaps(caps.get()), f);
        EXPECT_EQ(dunel::capture::formatsFromCaps(caps.get()), VideoFormats{f});
    }
    // Open fields stay open, so the source may pick them.
    const GstCapsPtr open = dunel::capture::capsForFormat(raw("", 640, 480, 0));
    // The structure belongs to the caps: it is not freed here and is valid only as long as open
    // lives.
    const GstStructure *s = gst_caps_get_structure(open.get(), 0);
    EXPECT_FALSE(gst_structure_has_field(s, "format"));
    // A framerate of 0/1 in caps means a variable rate, which is a demand of its own, so an open
    // rate has to be a missing field.
    EXPECT_FALSE(gst_structure_has_field(s, "framerate"));
    EXPECT_TRUE(gst_structure_has_field(s, "width"));
}

TEST(DeviceList, PictureCapsTellCamerasFromMetadataNodes)
{
    // The temporary caps live until the end of the full expression, so the raw pointer is valid
    // throughout the call.
    EXPECT_TRUE(dunel::capture::offersPictures(parse("video/x-raw,format=YUY2").get()));
    EXPECT_TRUE(dunel::capture::offersPictures(parse("image/jpeg").get()));
    EXPECT_FALSE(dunel::capture::offersPictures(parse("application/x-uvc-metadata").get()));
    // EMPTY parses to caps without any structure, which is a different input from the null pointer
    // below.
    EXPECT_FALSE(dunel::capture::offersPictures(parse("EMPTY").get()));
    EXPECT_FALSE(dunel::capture::offersPictures(nullptr));
}

TEST(DeviceList, NodesGoByNumberAndDevicesWithoutANodeLast)
{
    struct Case {
        const char *first;
        const char *second;
        bool before;
    };
    // Compared as text, video10 would come before video2, so the number has to be compared as a
    // number. The name in front of it counts first, hence media0 before video0, and a name without
    // a number precedes video0. Equal paths give false, as a strict ordering for sorting requires.
    for (const Case &c : {Case{"/dev/video2", "/dev/video10", true}, Case{"/dev/video10", "/dev/video2", false},
                          Case{"/dev/video0", "/dev/video0", false}, Case{"/dev/video9", "", true},
                          Case{"", "/dev/video9", false}, Case{"", "", false},
                          Case{"/dev/media0", "/dev/video0", true}, Case{"/dev/video", "/dev/video0", true}}) {
        EXPECT_EQ(dunel::capture::inNodeOrder(QString::fromUtf8(c.first), QString::fromUtf8(c.second)), c.before)
            << c.first << " before " << c.second;
    }
}

TEST(DeviceList, NodePropertiesAreReadInEitherProvidersWords)
{
    dunel::capture::initGStreamer();
    struct Case {
        const char *properties;
        const char *path;
        const char *busInfo;
        const char *card;
    };
    // When both path keys are present, device.path wins over api.v4l2.path. A device.path holding
    // an integer is not turned into text.
    for (const Case &c : {
             Case{"props, device.path=/dev/video3, v4l2.device.bus_info=platform:vivid-000, v4l2.device.card=vivid",
                  "/dev/video3", "platform:vivid-000", "vivid"},
             // As PipeWire 0.3.65 announces vivid's node.
             Case{"pipewire-proplist, api.v4l2.cap.bus_info=platform:vivid-000, api.v4l2.cap.card=vivid, "
                  "api.v4l2.path=/dev/video3, device.api=v4l2, media.class=Video/Source",
                  "/dev/video3", "platform:vivid-000", "vivid"},
             Case{"props, device.path=/dev/video1, api.v4l2.path=/dev/video9", "/dev/video1", "", ""},
             Case{"pipewire-proplist, media.class=Video/Source, node.name=screen", "", "", ""},
             Case{"props, device.path=(int)3", "", "", ""},
         }) {
        // A GstStructure has no reference count, so the pointer simply owns it and no HasRef is
        // needed.
        const dunel::capture::GstStructurePtr structure(gst_structure_from_string(c.properties, nullptr));
        ASSERT_TRUE(structure) << c.properties;
        const auto read = dunel::capture::readNodeProperties(structure.get());
        EXPECT_EQ(read.path, QString::fromUtf8(c.path)) << c.properties;
        EXPECT_EQ(read.busInfo, QString::fromUtf8(c.busInfo)) << c.properties;
        EXPECT_EQ(read.card, QString::fromUtf8(c.card)) << c.properties;
    }
    EXPECT_TRUE(dunel::capture::readNodeProperties(nullptr).path.isEmpty());
}

TEST(DeviceList, MonitorFindsNoCameraOnAMachineWithoutOne)
{
    // Qt lists device nodes only when system files are asked for; without QDir::System the nodes
    // would go unseen and the test would run on machines that have cameras.
    if (!QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty())
        GTEST_SKIP() << "this machine has video device nodes";
    EXPECT_TRUE(dunel::capture::listCaptureDevices().empty());
}

} // namespace
