#include "fixtures/jpeg_encoding.h"
#include "frames/frame_band.h"
#include "frames/frame_conversion.h"
#include "frames/jpeg_bands.h"
#include "device/gst_runtime.h"
#include "handles/gst_mapping.h"
#include "sampling/profile_sampling.h"

#include <gst/app/gstappsink.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using dunel::capture::BandSpan;
using dunel::capture::FrameBand;
using dunel::capture::FrameConverter;
using dunel::capture::GstSamplePtr;
using dunel::capture::HasRef;
using dunel::profile::ProfileRegion;

// A picture in which every row differs from its neighbours (so a band one
// row off shows) but colours change smoothly enough to be a fair JPEG.
std::vector<unsigned char> scene(int width, int height)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-20, 20);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char *p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            p[0] = static_cast<unsigned char>(std::clamp((x * 255) / width + noise(random), 0, 255));
            p[1] = static_cast<unsigned char>(std::clamp((y * 7) % 256 + noise(random), 0, 255));
            p[2] = static_cast<unsigned char>(std::clamp(((x + y) * 3) % 256 + noise(random), 0, 255));
        }
    return rgb;
}

// The scene as a camera's JPEG: chroma sampled 2×2 (4:2:0), 2×1 (4:2:2) or
// not at all, a restart marker every restartRows rows of MCUs (0: none).
std::string encodeJpeg(int width, int height, int hSampling, int vSampling, int restartRows)
{
    const std::vector<unsigned char> rgb = scene(width, height);
    const std::vector<unsigned char> bytes = dunel::test::encodeJpeg(
        rgb.data(), width, height, static_cast<std::ptrdiff_t>(width) * 3, JCS_RGB, 3,
        {.quality = 90, .hSampling = hSampling, .vSampling = vSampling, .restartRows = restartRows});
    return {bytes.begin(), bytes.end()};
}

GstSamplePtr sampleOf(const std::string &bytes, const char *caps)
{
    dunel::capture::initGStreamer();
    dunel::capture::GstBufferPtr buffer(gst_buffer_new_allocate(nullptr, bytes.size(), nullptr), HasRef);
    gst_buffer_fill(buffer.get(), 0, bytes.data(), bytes.size());
    const dunel::capture::GstCapsPtr c(gst_caps_from_string(caps), HasRef);
    return GstSamplePtr(gst_sample_new(buffer.get(), c.get(), nullptr, nullptr), HasRef);
}

GstSamplePtr jpegSample(const std::string &bytes, int width, int height)
{
    return sampleOf(bytes, ("image/jpeg,width=" + std::to_string(width) + ",height=" + std::to_string(height)).c_str());
}

// A raw frame from GStreamer's test source in which every pixel has a colour
// of its own, chroma too.
GstSamplePtr rawSample(const std::string &format, int width, int height)
{
    dunel::capture::initGStreamer();
    const std::string description = "videotestsrc pattern=colors num-buffers=1 ! video/x-raw,format=" + format
        + ",width=" + std::to_string(width) + ",height=" + std::to_string(height)
        + ",colorimetry=bt601 ! appsink name=out";
    GError *rawError = nullptr;
    const dunel::capture::GstElementPtr pipeline(gst_parse_launch(description.c_str(), &rawError), HasRef);
    const dunel::capture::GErrorPtr error(rawError);
    if (error || !pipeline)
        return nullptr;
    const dunel::capture::GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"), HasRef);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstSamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 5 * GST_SECOND), HasRef);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return sample;
}

dunel::capture::BandRows rowsOf(const ProfileRegion &region)
{
    return [region](QSize frame) {
        const auto rows = dunel::profile::rowsRead(region, frame.height());
        return BandSpan{rows.first, rows.end};
    };
}

struct Frame {
    const char *name;
    GstSamplePtr (*make)();
};

// 330 × 250: neither side a multiple of a block, so the last row and column
// of MCUs are partial.
constexpr int W = 330, H = 250;

const Frame frames[] = {
    {"jpeg420", [] { return jpegSample(encodeJpeg(W, H, 2, 2, 0), W, H); }},
    {"jpeg420_restart_every_row", [] { return jpegSample(encodeJpeg(W, H, 2, 2, 1), W, H); }},
    {"jpeg420_restart_every_3_rows", [] { return jpegSample(encodeJpeg(W, H, 2, 2, 3), W, H); }},
    {"jpeg422_restart_every_2_rows", [] { return jpegSample(encodeJpeg(W, H, 2, 1, 2), W, H); }},
    {"jpeg444", [] { return jpegSample(encodeJpeg(W, H, 1, 1, 0), W, H); }},
    {"jpeg420_1080p_restart_every_8_rows", [] { return jpegSample(encodeJpeg(1920, 1080, 2, 2, 8), 1920, 1080); }},
    {"yuy2", [] { return rawSample("YUY2", W, H); }},
    {"i420", [] { return rawSample("I420", W, H); }},
    {"nv12", [] { return rawSample("NV12", W, H); }},
    {"bgrx", [] { return rawSample("BGRx", W, H); }},
    {"rgb", [] { return rawSample("RGB", W, H); }},
};

struct Region {
    const char *name;
    ProfileRegion region;
};

void PrintTo(const Frame &frame, std::ostream *out)
{
    *out << frame.name;
}

void PrintTo(const Region &region, std::ostream *out)
{
    *out << region.name;
}

ProfileRegion region(int row, int band, double tilt = 0, int first = 0, int last = 320)
{
    ProfileRegion r;
    r.row = row;
    r.band = band;
    r.tilt = tilt;
    r.firstColumn = first;
    r.lastColumn = last;
    r.channel = dunel::profile::Channel::Luma;
    return r;
}

// Rows at the top, in the middle and at the bottom; bands that cross a row
// of blocks (15/16), a restart interval (47/48 with one every 3 rows of 16),
// the picture's partial last row of blocks and its end; an odd first row
// (4:2:0 chroma pairs); tilted lines both ways with fractional rows; a band
// wholly outside the frame.
const Region regions[] = {
    {"top_row", region(0, 1)},
    {"middle", region(120, 1)},
    {"last_row", region(H - 1, 1)},
    {"across_a_block_row", region(13, 5)},
    {"across_a_restart", region(45, 6)},
    {"odd_first_row", region(78, 2)},
    {"past_the_bottom", region(H - 3, 10)},
    {"tilted_down", region(30, 3, 0.37, 5, 300)},
    {"tilted_up", region(200, 4, -0.61, 0, 329)},
    {"tilted_out_of_the_frame", region(240, 2, 0.5, 0, 329)},
    {"below_the_frame", region(H + 5, 3)},
};

class BandOfFrame : public testing::TestWithParam<std::tuple<Frame, Region>> {};

// What a consumer samples from the band is what it samples from the whole
// frame, and the band's rows are the whole frame's, exactly: for JPEG the
// band's decoder works as the whole frame's does (same inverse DCT, chroma
// repeated), so not even its rounding differs.
TEST_P(BandOfFrame, SamplesAsTheWholeFrame)
{
    const auto &[frame, r] = GetParam();
    const GstSamplePtr sample = frame.make();
    ASSERT_TRUE(sample);
    FrameConverter converter;
    const QImage whole = converter.fullSize(sample);
    ASSERT_FALSE(whole.isNull());
    ProfileRegion at = r.region;
    at.lastColumn = std::min(at.lastColumn, whole.width() - 1);
    const FrameBand band = converter.band(sample, rowsOf(at));
    ASSERT_TRUE(band.isValid());
    EXPECT_EQ(band.frameSize, whole.size());
    const auto wanted = dunel::profile::rowsRead(at, whole.height());
    ASSERT_TRUE(band.holds({wanted.first, wanted.end}));
    // Only the rows asked for (a raw band from an even row).
    EXPECT_LE(band.rows.height(), wanted.end - wanted.first + 1);

    int largest = 0;
    for (int y = 0; y < band.rows.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb a = band.rows.pixel(x, y), b = whole.pixel(x, band.firstRow + y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_EQ(largest, 0);

    const auto fromWhole = dunel::profile::sampleProfile(whole, at);
    const auto fromBand = dunel::profile::sampleProfile(band.rows, band.firstRow, band.frameSize.height(), at);
    ASSERT_EQ(fromBand.size(), fromWhole.size());
    for (std::size_t i = 0; i < fromWhole.size(); ++i) {
        ASSERT_EQ(fromBand[i].has_value(), fromWhole[i].has_value()) << "column " << i;
        if (fromWhole[i]) {
            EXPECT_EQ(*fromBand[i], *fromWhole[i]) << "column " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BandOfFrame, testing::Combine(testing::ValuesIn(frames), testing::ValuesIn(regions)),
                         [](const auto &test) {
                             return std::string(std::get<0>(test.param).name) + "_"
                                 + std::get<1>(test.param).name;
                         });

// A JPEG cut short (its end marker put back, so it passes the checks made
// without decoding): rows above the cut come out as a whole decode gives
// them; a band below it is no band, never rows of grey.
TEST(JpegBand, CutShortGivesOnlyTheRowsInTheData)
{
    for (const int restartRows : {0, 2}) {
        SCOPED_TRACE(restartRows);
        const std::string complete = encodeJpeg(W, H, 2, 2, restartRows);
        std::string cut = complete.substr(0, complete.size() / 2);
        cut += "\xff\xd9";
        FrameConverter converter;
        const QImage whole = converter.fullSize(jpegSample(complete, W, H));
        ASSERT_FALSE(whole.isNull());

        const FrameBand top = converter.band(jpegSample(cut, W, H), rowsOf(region(20, 4)));
        ASSERT_TRUE(top.isValid());
        for (int y = 0; y < top.rows.height(); ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(top.rows.pixel(x, y), whole.pixel(x, top.firstRow + y)) << x << "," << y;

        EXPECT_FALSE(converter.band(jpegSample(cut, W, H), rowsOf(region(H - 10, 4))).isValid());
    }
}

// What is no JPEG, or says it is another size than its data holds, gives no
// band and no crash.
TEST(JpegBand, HostileDataGivesNoBand)
{
    const std::string good = encodeJpeg(W, H, 2, 2, 1);
    std::string corrupt = good;
    for (std::size_t i = good.size() / 3; i < good.size() - 2; i += 7)
        corrupt[i] = static_cast<char>(0xff); // markers everywhere in the data
    const std::string cases[] = {"", "\xff\xd8\xff\xd9", good.substr(0, 200), corrupt};
    FrameConverter converter;
    for (const std::string &bytes : cases)
        EXPECT_FALSE(converter.band(jpegSample(bytes, W, H), rowsOf(region(H - 20, 4))).isValid());
}

} // namespace
