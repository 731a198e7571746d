#include "formats/format_caps.h"
#include "frames/frame_source.h"
#include "device/gst_runtime.h"
#include "frames/whole_picture.h"
#include "handles/gst_mapping.h"
#include "test_pattern/pattern_stage.h"

#include "fixtures/capture_wait.h"
#include "fixtures/pushed_camera.h"
#include "fixtures/small_jpeg.h"
#include "fixtures/video_formats.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using dunel::capture::FrameSource;
using dunel::capture::GstElementPtr;
using dunel::capture::VideoFormat;

bool hasElement(const char *factory)
{
    dunel::capture::initGStreamer();
    const dunel::capture::GstObjectPtr<GstElementFactory> f(gst_element_factory_find(factory), dunel::capture::HasRef);
    return f != nullptr;
}

struct DecodeCase {
    const char *source;
    VideoFormat format;
    const char *needs;
};

class FrameSourceDecoding : public testing::TestWithParam<DecodeCase> {};

// Every medium ends up as 32-bit RGB at the chosen size: JPEG and NV12 kept
// as delivered and converted when asked for, VP8 decoded in the pipeline.
TEST_P(FrameSourceDecoding, DeliversRgbFramesAtTheChosenSize)
{
    const DecodeCase &c = GetParam();
    if (!hasElement(c.needs))
        GTEST_SKIP() << c.needs << " is not installed";
    FrameSource source(cameraLike(c.source), dunel::capture::capsForFormat(c.format));
    ASSERT_EQ(source.start(), std::nullopt);
    ASSERT_EQ(source.waitForFrame(std::chrono::seconds(5)), FrameSource::Wait::FrameArrived) << source.errorText().toStdString();

    const QImage frame = source.newestImage().image;
    EXPECT_EQ(frame.size(), QSize(c.format.width, c.format.height));
    EXPECT_EQ(frame.format(), QImage::Format_RGB32);
    EXPECT_EQ(source.negotiatedFormat(), c.format);
}

INSTANTIATE_TEST_SUITE_P(
    Media, FrameSourceDecoding,
    testing::Values(
        DecodeCase{"videotestsrc is-live=true ! video/x-raw,format=I420 ! jpegenc",
                   jpeg(320, 240, 30), "jpegdec"},
        DecodeCase{"videotestsrc is-live=true ! vp8enc deadline=1",
                   {QStringLiteral("video/x-vp8"), QString(), 320, 240, 15, 1}, "vp8dec"},
        DecodeCase{"videotestsrc is-live=true", raw("NV12", 352, 288, 15),
                   "videotestsrc"}));

// A grab converts the newest frame once; every later use of that frame shares
// the conversion (the preview included), and a newer frame replaces it while
// images of the older one stay valid.
TEST(FrameSource, ConversionIsReusedForTheSameFrameAndReplacedByANewerOne)
{
    const VideoFormat yuy2 = raw("YUY2", 320, 240, 10);
    FrameSource source(cameraLike("videotestsrc is-live=true horizontal-speed=4"), dunel::capture::capsForFormat(yuy2));
    ASSERT_EQ(source.start(), std::nullopt);
    ASSERT_EQ(source.waitForFrame(std::chrono::seconds(5)), FrameSource::Wait::FrameArrived);

    const auto first = source.newestImage();
    const auto again = source.newestImage();
    const QImage preview = source.newestPreview(QSize(100, 100));
    ASSERT_EQ(first.image.size(), QSize(320, 240));
    if (again.sequence == first.sequence) { // frames come every 100 ms
        EXPECT_EQ(again.image.constBits(), first.image.constBits());
        EXPECT_EQ(preview.constBits(), first.image.constBits());
        EXPECT_EQ(source.conversions(), 1u);
    }
    const QImage kept = first.image.copy();

    ASSERT_TRUE(waitUntil([&] { return source.framesReceived() > again.sequence; }));
    const auto conversionsBefore = source.conversions();
    const auto newer = source.newestImage();
    EXPECT_GT(newer.sequence, first.sequence);
    EXPECT_EQ(source.conversions(), conversionsBefore + 1);
    EXPECT_NE(newer.image.constBits(), first.image.constBits());
    EXPECT_NE(newer.image, first.image); // the bars moved
    EXPECT_EQ(first.image, kept);        // the old image is untouched

    // Not converted at full size yet: the preview converts at its own size.
    ASSERT_TRUE(waitUntil([&] { return source.framesReceived() > newer.sequence; }));
    EXPECT_EQ(source.newestPreview(QSize(160, 160)).size(), QSize(160, 120));

    // A preview as large as the frame is its full conversion, and a grab of
    // that frame shares it; a scaled one is not kept for the grab.
    const auto scaledSeen = source.framesReceived();
    const auto scaledConversions = source.conversions();
    const auto afterScaled = source.newestImage();
    EXPECT_EQ(afterScaled.image.size(), QSize(320, 240));
    if (afterScaled.sequence == scaledSeen) {
        EXPECT_EQ(source.conversions(), scaledConversions + 1);
    }
    ASSERT_TRUE(waitUntil([&] { return source.framesReceived() > afterScaled.sequence; }));
    const auto seen = source.framesReceived();
    const QImage whole = source.newestPreview(QSize(640, 480));
    const auto conversionsAfterPreview = source.conversions();
    const auto grabbed = source.newestImage();
    ASSERT_EQ(whole.size(), QSize(320, 240));
    if (grabbed.sequence == seen) {
        EXPECT_EQ(grabbed.image.constBits(), whole.constBits());
        EXPECT_EQ(source.conversions(), conversionsAfterPreview);
    }
}

// Some sources hand over buffers that hold no picture (pipewiresrc's first
// buffer of a stream comes empty now and then): they are not frames. The
// first-frame wait goes on to a real one, and empty or cut-short buffers
// later on never take the newest picture's place, so a grab between them
// still has it.
TEST(FrameSource, BuffersWithoutAWholePictureAreNotFrames)
{
    PushedCamera camera;
    const VideoFormat yuy2 = raw("YUY2", PushedCamera::width, PushedCamera::height, 10);
    FrameSource source(camera.element(), dunel::capture::capsForFormat(yuy2));
    ASSERT_EQ(source.start(), std::nullopt);

    camera.push(200, 0);
    EXPECT_EQ(source.waitForFrame(std::chrono::milliseconds(300)), FrameSource::Wait::TimedOut);
    EXPECT_EQ(source.newestSample(), nullptr);

    camera.push(200);
    ASSERT_EQ(source.waitForFrame(std::chrono::seconds(5)), FrameSource::Wait::FrameArrived);
    const auto light = source.newestImage();
    ASSERT_EQ(light.image.size(), QSize(PushedCamera::width, PushedCamera::height));
    EXPECT_EQ(light.sequence, 1u);
    EXPECT_GT(qRed(light.image.pixel(3, 3)), 180);

    // Then a dark picture, behind two that are not whole: once it is in,
    // only it has been counted after the light one.
    camera.push(40, 0);
    camera.push(40, PushedCamera::frameBytes / 2);
    camera.push(40);
    ASSERT_TRUE(waitUntil([&] {
        const QImage newest = source.newestImage().image;
        return !newest.isNull() && qRed(newest.pixel(3, 3)) < 60;
    })) << "frames counted: " << source.framesReceived();
    EXPECT_EQ(source.framesReceived(), 2u);
}

// A camera's JPEGs: one whose headers do not read is refused on arrival,
// one that fails only in its decoding (a quantisation table named and never
// defined) is the newest but gives no picture; each is counted and told
// once, however often it is asked for, and the sound frame after them is
// the picture again.
TEST(FrameSource, JpegsThatDoNotDecodeAreCountedOnceAndGiveNoPicture)
{
    PushedCamera camera("image/jpeg,width=16,height=8,framerate=10/1");
    FrameSource source(camera.element(), dunel::capture::capsForFormat(jpeg(16, 8, 10)));
    QSignalSpy damaged(&source, &FrameSource::damagedFrame);
    ASSERT_EQ(source.start(), std::nullopt);
    const std::vector<guint8> light = greyJpeg(16, 8, 220);
    const std::size_t sof = frameHeaderAt(light);
    ASSERT_GT(sof, 0u);

    camera.pushBytes(light);
    ASSERT_EQ(source.waitForFrame(std::chrono::seconds(5)), FrameSource::Wait::FrameArrived);
    EXPECT_GT(qRed(source.newestImage().image.pixel(3, 3)), 200);

    std::vector<guint8> noLines = light;
    noLines[sof + 5] = noLines[sof + 6] = 0;
    camera.pushBytes(noLines);
    ASSERT_TRUE(waitUntil([&] { return source.damagedFrames() == 1; }));
    EXPECT_EQ(source.framesReceived(), 1u) << "the refused JPEG became a frame";

    // Every component's table: 3, which no DQT defines. The header reads.
    std::vector<guint8> noTable = light;
    const int components = noTable[sof + 9];
    for (int c = 0; c < components; ++c)
        noTable[sof + 12 + static_cast<std::size_t>(c) * 3] = 3;
    camera.pushBytes(noTable);
    ASSERT_TRUE(waitUntil([&] { return source.framesReceived() == 2; }))
        << source.framesReceived() << " frames, " << source.damagedFrames() << " damaged";
    EXPECT_TRUE(source.newestImage().image.isNull());
    EXPECT_TRUE(source.newestImage().image.isNull());
    EXPECT_TRUE(source.newestPreview(QSize(8, 4)).isNull());
    EXPECT_EQ(source.damagedFrames(), 2u);

    const std::vector<guint8> dark = greyJpeg(16, 8, 30);
    camera.pushBytes(dark);
    ASSERT_TRUE(waitUntil([&] {
        const QImage newest = source.newestImage().image;
        return !newest.isNull() && qRed(newest.pixel(3, 3)) < 60;
    }));
    QCoreApplication::processEvents();
    ASSERT_EQ(damaged.count(), 2);
    EXPECT_EQ(damaged.at(0).at(0).value<dunel::capture::FrameDamage>(), dunel::capture::FrameDamage::Undecodable);
    EXPECT_EQ(damaged.at(1).at(0).value<dunel::capture::FrameDamage>(), dunel::capture::FrameDamage::Undecodable);
    EXPECT_EQ(source.damagedFrames(), 2u);
}

struct PictureCase {
    const char *caps;
    gsize bytes;
    gint stride; // of a video meta on the buffer; 0: none
    bool whole;
};

class WholePicture : public testing::TestWithParam<PictureCase> {};

// 16×8 YUY2 takes 256 bytes in the caps' layout, 384 with rows 48 bytes
// apart as a video meta may say (a camera's padded rows).
TEST_P(WholePicture, NeedsAFramesWorthOfBytesInItsLayout)
{
    const PictureCase &c = GetParam();
    dunel::capture::initGStreamer();
    const dunel::capture::GstCapsPtr caps(gst_caps_from_string(c.caps), dunel::capture::HasRef);
    ASSERT_TRUE(caps);
    const dunel::capture::GstBufferPtr buffer(gst_buffer_new_allocate(nullptr, c.bytes, nullptr), dunel::capture::HasRef);
    if (c.stride > 0) {
        gsize offsets[GST_VIDEO_MAX_PLANES] = {0};
        gint strides[GST_VIDEO_MAX_PLANES] = {c.stride};
        gst_buffer_add_video_meta_full(buffer.get(), GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_YUY2, 16, 8, 1,
                                       offsets, strides);
    }
    // The sample adds its own references.
    const dunel::capture::GstSamplePtr sample(gst_sample_new(buffer.get(), caps.get(), nullptr, nullptr), dunel::capture::HasRef);
    EXPECT_EQ(dunel::capture::holdsWholePicture(sample.get()), c.whole) << c.caps << ", " << c.bytes << " bytes";
}

constexpr const char *yuy2Caps = "video/x-raw,format=YUY2,width=16,height=8,framerate=10/1";

INSTANTIATE_TEST_SUITE_P(
    Samples, WholePicture,
    testing::Values(PictureCase{yuy2Caps, 256, 0, true}, PictureCase{yuy2Caps, 255, 0, false},
                    PictureCase{yuy2Caps, 0, 0, false}, PictureCase{yuy2Caps, 384, 48, true},
                    PictureCase{yuy2Caps, 256, 48, false}, PictureCase{"video/x-raw,format=YUY2", 256, 0, false},
                    PictureCase{"image/jpeg,width=16,height=8", 100, 0, true},
                    PictureCase{"image/jpeg,width=16,height=8", 0, 0, false}));

// A JPEG camera of 320×240 at fps frames per second, started, its first
// frame in.
std::unique_ptr<FrameSource> startedJpegCamera(int fps)
{
    const VideoFormat format = jpeg(320, 240, fps);
    const std::string description =
        "videotestsrc is-live=true ! video/x-raw,format=I420,width=320,height=240,framerate=" + std::to_string(fps)
        + "/1 ! jpegenc";
    auto source = std::make_unique<FrameSource>(cameraLike(description.c_str()), dunel::capture::capsForFormat(format));
    EXPECT_EQ(source->start(), std::nullopt);
    EXPECT_EQ(source->waitForFrame(std::chrono::seconds(5)), FrameSource::Wait::FrameArrived);
    return source;
}

// The preview shows a grab's conversion of an older frame once, while it is
// fresh enough, and then goes on from the newest frame: never the same older
// frame twice, never one older than it is allowed.
TEST(FrameSource, PreviewTakesAFreshGrabOnceThenTheNewestFrame)
{
    using namespace std::chrono_literals;
    const auto camera = startedJpegCamera(10);
    FrameSource &source = *camera;
    const QSize area(160, 160);

    const auto grabbed = source.newestImage();
    ASSERT_TRUE(waitUntil([&] { return source.framesReceived() > grabbed.sequence; }));
    const QImage shared = source.newestPreview(area, 10s);
    EXPECT_EQ(shared.constBits(), grabbed.image.constBits()) << "a fresh grab not shown yet was converted again";
    const QImage next = source.newestPreview(area, 10s);
    EXPECT_EQ(next.size(), QSize(160, 120)) << "the grab's frame was shown twice";

    const auto again = source.newestImage();
    ASSERT_TRUE(waitUntil([&] { return source.framesReceived() > again.sequence; }));
    EXPECT_EQ(source.newestPreview(area, 0s).size(), QSize(160, 120)) << "a frame older than allowed was shown";
}

// A steady grab interval is foreseen: the frame that arrives before a grab
// is converted ahead, once, and the grab takes that very conversion. Without
// a rhythm nothing is converted ahead. Frames come every 200 ms, grabs half
// way between them; a run whose sleeps overshot the rhythm is tried again.
TEST(FrameSource, AGrabDueBeforeTheNextFrameFindsItConvertedAhead)
{
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    const auto camera = startedJpegCamera(5);
    FrameSource &source = *camera;
    source.prepareForGrab();
    EXPECT_EQ(source.conversions(), 0u);

    const auto nextFrame = [&] {
        const auto seen = source.framesReceived();
        EXPECT_TRUE(waitUntil([&] { return source.framesReceived() > seen; }));
        return Clock::now();
    };
    bool tried = false;
    for (int attempt = 0; attempt < 3 && !tried; ++attempt) {
        const auto arrived = nextFrame();
        bool steady = true;
        for (int i = 0; i < 3; ++i) {
            const auto due = arrived + 100ms + i * 200ms;
            std::this_thread::sleep_until(due);
            steady = steady && Clock::now() - due < 15ms;
            source.newestImage();
        }
        const auto before = nextFrame();
        const auto conversionsBefore = source.conversions();
        source.prepareForGrab();
        const auto ahead = source.conversions();
        std::this_thread::sleep_until(arrived + 700ms);
        const auto grabbed = source.newestImage();
        if (!steady || Clock::now() - before > 150ms)
            continue; // the machine was too busy to keep the rhythm
        tried = true;
        EXPECT_EQ(ahead, conversionsBefore + 1) << "the frame before the grab was not converted ahead";
        EXPECT_EQ(source.conversions(), ahead) << "the grab converted its frame again";
        EXPECT_EQ(grabbed.image.size(), QSize(320, 240));
    }
    EXPECT_TRUE(tried) << "no run kept a steady rhythm";
}

// An unplugged camera: the element posts an error from its streaming thread,
// often followed by echoes. The GUI hears of it once, and the stream stops.
TEST(FrameSource, StreamingFaultIsReportedOnceAndStopsTheStream)
{
    FrameSource source(cameraLike("videotestsrc is-live=true"), nullptr);
    QSignalSpy failed(&source, &FrameSource::failed);
    ASSERT_EQ(source.start(), std::nullopt);
    ASSERT_EQ(source.waitForFrame(std::chrono::seconds(5)), FrameSource::Wait::FrameArrived);

    std::thread streaming([element = source.sourceElement()] {
        for (int i = 0; i < 3; ++i) {
            // The message copies the error; posting takes the message over.
            const dunel::capture::GErrorPtr error(
                g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "Camera went away."));
            gst_element_post_message(element, gst_message_new_error(GST_OBJECT(element), error.get(),
                                                                    "gstv4l2src.c(1): x ():\npoll error 1: No such device (19)"));
        }
    });
    streaming.join();

    ASSERT_TRUE(waitUntil([&] { return failed.count() > 0; }));
    runEventsFor(std::chrono::milliseconds(200));
    ASSERT_EQ(failed.count(), 1);
    const QString message = failed.front().front().toString();
    EXPECT_TRUE(message.contains(QLatin1String("Camera went away."))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("No such device"))) << message.toStdString();
    EXPECT_TRUE(source.hasFailed());
    EXPECT_EQ(source.newestSample(), nullptr);
    const auto frames = source.framesReceived();
    runEventsFor(std::chrono::milliseconds(150));
    EXPECT_EQ(source.framesReceived(), frames);
}

// A refusal that only shows once data flows (here: media the source cannot
// make) ends the first-frame wait as a failure with the reason, without a
// second report through failed().
TEST(FrameSource, RefusedFormatEndsTheFirstFrameWait)
{
    FrameSource source(cameraLike("videotestsrc is-live=true"),
                       dunel::capture::capsForFormat(jpeg(320, 240, 30)));
    QSignalSpy failed(&source, &FrameSource::failed);
    ASSERT_EQ(source.start(), std::nullopt);
    EXPECT_EQ(source.waitForFrame(std::chrono::seconds(5)), FrameSource::Wait::Failed);
    EXPECT_FALSE(source.errorText().isEmpty());
    runEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(failed.count(), 0);
}

// Tearing down with frames and bus notices still queued must not call into
// the destroyed object (run under the asan preset to see it).
TEST(FrameSource, DestroyedWhileStreamingWithNoticesQueued)
{
    for (int round = 0; round < 5; ++round) {
        auto pattern = dunel::capture::makePatternStage(nullptr);
        auto source = std::make_unique<FrameSource>(cameraLike("videotestsrc is-live=true"), std::move(pattern.filter),
                                                    std::move(pattern.bin));
        int notices = 0;
        QObject::connect(source.get(), &FrameSource::frameReady, [&] { ++notices; });
        ASSERT_EQ(source->start(), std::nullopt);
        ASSERT_EQ(source->waitForFrame(std::chrono::seconds(5)), FrameSource::Wait::FrameArrived);
        source.reset();
        runEventsFor(std::chrono::milliseconds(20));
        EXPECT_EQ(notices, 0) << "a notice reached a destroyed source";
    }
}

} // namespace
