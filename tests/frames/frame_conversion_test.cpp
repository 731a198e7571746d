#include "frames/frame_conversion.h"
#include "frames/frame_image.h"
#include "device/gst_runtime.h"
#include "frames/jpeg_bands.h"
#include "frames/jpeg_bands_at_restarts.h"
#include "handles/gst_mapping.h"
#include "fixtures/jpeg_encoding.h"

#include <gst/app/gstappsink.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using dunel::capture::FrameConverter;
using dunel::capture::GstElementPtr;
using dunel::capture::GstSamplePtr;

// One frame from a pipeline that ends in an appsink called "out".
GstSamplePtr pull(const std::string &description)
{
    dunel::capture::initGStreamer();
    GError *rawError = nullptr;
    const GstElementPtr pipeline(gst_parse_launch(description.c_str(), &rawError), dunel::capture::HasRef);
    const dunel::capture::GErrorPtr error(rawError);
    if (error || !pipeline) {
        ADD_FAILURE() << description << ": " << (error ? error->message : "no pipeline");
        return nullptr;
    }
    const GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"), dunel::capture::HasRef);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstSamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 5 * GST_SECOND), dunel::capture::HasRef);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return sample;
}

// The bytes a sample carries (a JPEG frame, say); empty when unreadable.
std::string bytesOf(const GstSamplePtr &sample)
{
    const dunel::capture::MappedBuffer bytes(gst_sample_get_buffer(sample.get()), GST_MAP_READ);
    if (!bytes)
        return {};
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// The reference picture: the still bars decoded and converted to BGRx by
// GStreamer's own elements in the pipeline.
QImage throughThePipeline(const std::string &made, const std::string &decode)
{
    return dunel::capture::imageFromSample(
        pull(made + decode + " ! videoconvert ! video/x-raw,format=BGRx ! appsink name=out"));
}

int channelDistance(QRgb p, QRgb q)
{
    return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
}

// Whether the reference is one colour around (x, y): away from the edges
// between bars, where chroma upsampling decides the colour.
bool flat(const QImage &reference, int x, int y)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int nx = std::clamp(x + dx, 0, reference.width() - 1);
            const int ny = std::clamp(y + dy, 0, reference.height() - 1);
            if (channelDistance(reference.pixel(nx, ny), reference.pixel(x, y)) > 2)
                return false;
        }
    return true;
}

struct Difference {
    int largestFlat = 0; // per channel, where the reference is one colour
    double beyond = 0;   // share of all pixels off by more than the tolerance
};

Difference compare(const QImage &now, const QImage &reference, int tolerance)
{
    Difference d;
    long off = 0;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x) {
            const int distance = channelDistance(now.pixel(x, y), reference.pixel(x, y));
            off += distance > tolerance ? 1 : 0;
            if (distance > d.largestFlat && flat(reference, x, y))
                d.largestFlat = distance;
        }
    d.beyond = double(off) / (double(now.width()) * now.height());
    return d;
}

struct SameAsBefore {
    const char *name;
    const char *caps; // what the source delivers
    const char *encode; // "" for raw
    const char *decode; // the GStreamer elements that decode the reference
    int tolerance;      // per channel, on flat colour
    double edgeShare;   // pixels allowed beyond it, all at colour edges
};

class ConversionMatchesThePipeline : public testing::TestWithParam<SameAsBefore> {};

// The converter's picture is the pipeline's within the rounding of the two
// libraries: libyuv's fixed-point BT.601 is up to 5 levels from GStreamer's
// (GStreamer turns video white, 235, into 253; libyuv into 255); BT.709
// goes through GStreamer's converter and is exact. At colour edges the two
// upsample raw chroma differently, so a few pixels there differ more; JPEG
// chroma is repeated as the pipeline did, so no pixel of it may.
TEST_P(ConversionMatchesThePipeline, OnTheStillBars)
{
    const SameAsBefore &c = GetParam();
    const std::string made = std::string("videotestsrc pattern=smpte ! ") + c.caps + c.encode;
    const GstSamplePtr delivered = pull(made + " ! appsink name=out");
    ASSERT_TRUE(delivered);
    const QImage before = throughThePipeline(made, c.decode);
    ASSERT_FALSE(before.isNull());

    FrameConverter converter;
    const QImage now = converter.fullSize(delivered);
    ASSERT_EQ(now.size(), before.size());
    ASSERT_EQ(now.format(), QImage::Format_RGB32);
    const Difference d = compare(now, before, c.tolerance);
    EXPECT_LE(d.largestFlat, c.tolerance);
    EXPECT_LE(d.beyond, c.edgeShare);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ConversionMatchesThePipeline,
    testing::Values(
        SameAsBefore{"YUY2_601", "video/x-raw,format=YUY2,width=640,height=480", "", "", 5, 0.05},
        SameAsBefore{"YUY2_709", "video/x-raw,format=YUY2,width=1280,height=720", "", "", 0, 0.0},
        SameAsBefore{"UYVY", "video/x-raw,format=UYVY,width=640,height=480", "", "", 5, 0.05},
        SameAsBefore{"NV12", "video/x-raw,format=NV12,width=640,height=480", "", "", 5, 0.05},
        SameAsBefore{"NV21", "video/x-raw,format=NV21,width=640,height=480", "", "", 5, 0.05},
        SameAsBefore{"I420", "video/x-raw,format=I420,width=640,height=480", "", "", 5, 0.05},
        SameAsBefore{"YV12", "video/x-raw,format=YV12,width=640,height=480", "", "", 5, 0.05},
        SameAsBefore{"Y42B", "video/x-raw,format=Y42B,width=640,height=480", "", "", 5, 0.05},
        SameAsBefore{"Y444", "video/x-raw,format=Y444,width=640,height=480", "", "", 5, 0.0},
        SameAsBefore{"GRAY8", "video/x-raw,format=GRAY8,width=640,height=480", "", "", 0, 0.0},
        SameAsBefore{"RGB", "video/x-raw,format=RGB,width=640,height=480", "", "", 0, 0.0},
        SameAsBefore{"BGR", "video/x-raw,format=BGR,width=640,height=480", "", "", 0, 0.0},
        SameAsBefore{"RGB16", "video/x-raw,format=RGB16,width=640,height=480", "", "", 0, 0.0},
        SameAsBefore{"JPEG_420", "video/x-raw,format=I420,width=1920,height=1080", " ! jpegenc", " ! jpegdec", 5, 0.0},
        SameAsBefore{"JPEG_422", "video/x-raw,format=Y42B,width=640,height=480", " ! jpegenc", " ! jpegdec", 5, 0.0}),
    [](const testing::TestParamInfo<SameAsBefore> &param) { return std::string(param.param.name); });

} // namespace

namespace {

struct AreaCase {
    const char *name;
    const char *pipeline; // ends in the appsink "out"
    QSize area;
    QSize expected;
    double meanLimit = 4.0; // per channel, against nearest-pixel scaling
};

class ConversionForAnArea : public testing::TestWithParam<AreaCase> {};

// The preview's picture: raw frames converted straight to the fitted size,
// JPEG decoded at the smallest scale that covers it, a frame in the
// program's own layout wrapped whole, and never anything larger than the
// frame. Scaled pixels are the full conversion's, picked by nearest pixel.
TEST_P(ConversionForAnArea, HasTheSizeTheAreaNeeds)
{
    const AreaCase &c = GetParam();
    const GstSamplePtr sample = pull(c.pipeline);
    ASSERT_TRUE(sample);
    FrameConverter converter;
    const QImage scaled = converter.forArea(sample, c.area);
    ASSERT_EQ(scaled.size(), c.expected);
    ASSERT_EQ(scaled.format(), QImage::Format_RGB32);

    const QImage full = converter.fullSize(sample);
    const QImage reference = full.scaled(c.expected, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    long total = 0;
    for (int y = 0; y < scaled.height(); ++y)
        for (int x = 0; x < scaled.width(); ++x)
            total += channelDistance(scaled.pixel(x, y), reference.pixel(x, y));
    // Nearest-pixel choices differ by a column at bar edges; JPEG's scaled
    // IDCT averages instead of picking.
    EXPECT_LT(double(total) / (double(scaled.width()) * scaled.height()), c.meanLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ConversionForAnArea,
    testing::Values(
        AreaCase{"YUY2_1080p", "videotestsrc pattern=smpte ! video/x-raw,format=YUY2,width=1920,height=1080,"
                               "colorimetry=bt601 ! appsink name=out",
                 {328, 280}, {328, 184}},
        AreaCase{"NV12_tall", "videotestsrc pattern=smpte ! video/x-raw,format=NV12,width=480,height=960 ! appsink name=out",
                 {328, 280}, {140, 280}},
        AreaCase{"YUY2_709", "videotestsrc pattern=smpte ! video/x-raw,format=YUY2,width=1280,height=720 ! appsink name=out",
                 {328, 280}, {328, 184}},
        AreaCase{"JPEG_1080p", "videotestsrc pattern=smpte ! video/x-raw,format=I420,width=1920,height=1080 ! jpegenc ! "
                               "appsink name=out",
                 {328, 280}, {480, 270}, 8.0},
        AreaCase{"JPEG_small", "videotestsrc pattern=smpte ! video/x-raw,format=I420,width=320,height=240 ! jpegenc ! "
                               "appsink name=out",
                 {328, 280}, {320, 240}},
        AreaCase{"smaller_than_the_area", "videotestsrc pattern=smpte ! video/x-raw,format=YUY2,width=320,height=240 ! "
                                          "appsink name=out",
                 {328, 280}, {320, 240}},
        AreaCase{"own_layout", "videotestsrc pattern=smpte ! video/x-raw,format=BGRx,width=1280,height=720 ! "
                               "appsink name=out",
                 {328, 280}, {1280, 720}}),
    [](const testing::TestParamInfo<AreaCase> &param) { return std::string(param.param.name); });

// A damaged frame (cameras send them) gives no picture rather than a crash
// or a made-up one; a frame cut short still shows what arrived.
TEST(ConversionOfDamagedJpeg, GarbageIsRefusedAndATruncatedFrameAndTheFramesAfterStillDecode)
{
    const GstSamplePtr good = pull("videotestsrc pattern=smpte ! video/x-raw,format=I420,width=320,height=240 ! "
                                   "jpegenc ! appsink name=out");
    ASSERT_TRUE(good);
    const std::string bytes = bytesOf(good);
    ASSERT_FALSE(bytes.empty());

    const auto sampleOf = [&](const std::string &data) {
        // The sample adds its own reference to the copy.
        const dunel::capture::GstBufferPtr copy(gst_buffer_new_memdup(data.data(), data.size()),
                                                dunel::capture::HasRef);
        return GstSamplePtr(gst_sample_new(copy.get(), gst_sample_get_caps(good.get()), nullptr, nullptr),
                            dunel::capture::HasRef);
    };
    FrameConverter converter;
    EXPECT_TRUE(converter.fullSize(sampleOf(std::string(2000, '\x5a'))).isNull());
    EXPECT_TRUE(converter.fullSize(sampleOf(std::string())).isNull());
    // Headers that fail after their start (a frame header of no lines): the
    // frames after it must still decode.
    std::string noLines = bytes;
    const std::size_t sof = noLines.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    noLines[sof + 5] = noLines[sof + 6] = '\0';
    EXPECT_TRUE(converter.fullSize(sampleOf(noLines)).isNull());
    EXPECT_EQ(converter.fullSize(sampleOf(bytes.substr(0, bytes.size() / 2))).size(), QSize(320, 240));
    EXPECT_EQ(converter.fullSize(good).size(), QSize(320, 240));
}

} // namespace

namespace {

// Decoding in bands gives exactly the picture of a decode in one piece, for
// any number of bands, for 4:2:0 and 4:2:2, and for a height that is not a
// multiple of the bands' rows; damaged data ends the decode cleanly.
TEST(JpegInBands, SamePixelsAsOnePieceAndDamageIsContained)
{
    for (const char *layout : {"I420", "Y42B"}) {
        SCOPED_TRACE(layout);
        const GstSamplePtr sample = pull(std::string("videotestsrc pattern=smpte horizontal-speed=3 ! video/x-raw,format=")
                                         + layout + ",width=1280,height=724 ! jpegenc ! appsink name=out");
        ASSERT_TRUE(sample);
        const std::string bytes = bytesOf(sample);
        ASSERT_FALSE(bytes.empty());
        const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());

        QImage whole(1280, 724, QImage::Format_RGB32);
        tjhandle handle = tjInitDecompress();
        ASSERT_EQ(tjDecompress2(handle, data, static_cast<unsigned long>(bytes.size()), whole.bits(), 1280,
                                static_cast<int>(whole.bytesPerLine()), 724, TJPF_BGRX,
                                TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE),
                  0);
        tjDestroy(handle);
        for (const int bands : {1, 2, 3, 5}) {
            QImage banded(1280, 724, QImage::Format_RGB32);
            banded.fill(Qt::magenta);
            ASSERT_TRUE(dunel::capture::decodeJpegInBands(data, bytes.size(), 724, banded.bits(),
                                                           banded.bytesPerLine(), bands));
            EXPECT_TRUE(banded == whole) << bands << " bands";
        }
        QImage cut(1280, 724, QImage::Format_RGB32);
        EXPECT_TRUE(dunel::capture::decodeJpegInBands(data, bytes.size() / 3, 724, cut.bits(), cut.bytesPerLine(), 3));
        const std::string garbage(4000, '\x5a');
        EXPECT_FALSE(dunel::capture::decodeJpegInBands(reinterpret_cast<const unsigned char *>(garbage.data()),
                                                        garbage.size(), 724, cut.bits(), cut.bytesPerLine(), 3));
    }
}

} // namespace

namespace {

struct RestartCase {
    const char *name;
    int hSampling, vSampling; // of luma: 2, 2 is 4:2:0
    int restartRows;          // restart_in_rows, or 0 for
    int restartMcus;          // restart_interval in MCUs
};

// The bars encoded as a camera with restart markers would: in memory,
// through jpeglib (GStreamer's encoder sets no restart interval).
std::vector<unsigned char> encodeWithRestarts(const QImage &picture, const RestartCase &c)
{
    return dunel::test::encodeJpeg(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(),
                                   JCS_EXT_BGRX, 4,
                                   {.quality = 85,
                                    .hSampling = c.hSampling,
                                    .vSampling = c.vSampling,
                                    .restartRows = c.restartRows,
                                    .restartMcus = static_cast<unsigned int>(c.restartMcus)});
}

class JpegWithRestarts : public testing::TestWithParam<RestartCase> {};

// Bands cut at restart markers decode to exactly the picture of a decode in
// one piece, whatever the band count and wherever the intervals fall on the
// rows; a frame cut short (markers missing) still decodes, the slow way.
TEST_P(JpegWithRestarts, DecodesInBandsAsInOnePiece)
{
    const RestartCase &c = GetParam();
    const QImage bars = dunel::capture::imageFromSample(
        pull("videotestsrc pattern=smpte horizontal-speed=3 ! video/x-raw,format=BGRx,width=1280,height=724 ! "
             "appsink name=out"));
    ASSERT_EQ(bars.size(), QSize(1280, 724));
    const std::vector<unsigned char> jpeg = encodeWithRestarts(bars, c);
    ASSERT_TRUE(dunel::capture::JpegRestarts::find(jpeg.data(), jpeg.size())) << "no usable restart markers";

    QImage whole(1280, 724, QImage::Format_RGB32);
    tjhandle handle = tjInitDecompress();
    ASSERT_EQ(tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), whole.bits(), 1280,
                            static_cast<int>(whole.bytesPerLine()), 724, TJPF_BGRX,
                            TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE),
              0);
    tjDestroy(handle);
    for (const int bands : {2, 3, 5}) {
        QImage banded(1280, 724, QImage::Format_RGB32);
        banded.fill(Qt::magenta);
        ASSERT_TRUE(dunel::capture::decodeJpegInBands(jpeg.data(), jpeg.size(), 724, banded.bits(),
                                                       banded.bytesPerLine(), bands));
        EXPECT_TRUE(banded == whole) << bands << " bands";
    }
    const std::size_t cutAt = jpeg.size() / 2;
    EXPECT_FALSE(dunel::capture::JpegRestarts::find(jpeg.data(), cutAt));
    QImage cut(1280, 724, QImage::Format_RGB32);
    EXPECT_TRUE(dunel::capture::decodeJpegInBands(jpeg.data(), cutAt, 724, cut.bits(), cut.bytesPerLine(), 3));
}

INSTANTIATE_TEST_SUITE_P(Intervals, JpegWithRestarts,
                         testing::Values(RestartCase{"every_row_420", 2, 2, 1, 0},
                                         RestartCase{"every_row_422", 2, 1, 1, 0},
                                         RestartCase{"seven_mcus_422", 2, 1, 0, 7},
                                         RestartCase{"two_rows_444", 1, 1, 2, 0}),
                         [](const testing::TestParamInfo<RestartCase> &param) { return std::string(param.param.name); });

} // namespace
