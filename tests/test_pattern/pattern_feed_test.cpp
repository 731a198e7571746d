#include "capture/source_check.h"
#include "device/gst_runtime.h"
#include "frames/jpeg_bands_at_restarts.h"
#include "handles/gst_mapping.h"
#include "test_pattern/pattern_feed.h"

#include <gst/app/gstappsink.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunel::capture;

// The feed in a pipeline of its own, as the capture session links it:
// source, the feed's caps, an appsink that keeps every frame.
class FedStream {
public:
    // pattern: videotestsrc's name for it; moving: the bars scroll.
    FedStream(const char *caps, const char *pattern, bool moving, int restartRows = 0)
    {
        initGStreamer();
        feed_ = makePatternFeed(GstCapsPtr(gst_caps_from_string(caps), HasRef), restartRows);
        gst_util_set_object_arg(G_OBJECT(feed_.pattern.get()), "pattern", pattern);
        g_object_set(feed_.pattern.get(), "horizontal-speed", moving ? 2 : 0, nullptr);
        pipeline_.reset(gst_pipeline_new(nullptr), HasRef);
        GstElement *format = gst_element_factory_make("capsfilter", nullptr);
        g_object_set(format, "caps", feed_.filter.get(), nullptr);
        sink_ = gst_element_factory_make("appsink", nullptr);
        g_object_set(sink_, "sync", FALSE, "max-buffers", 0u, nullptr);
        gst_bin_add_many(GST_BIN(pipeline_.get()), GstElementPtr(feed_.source.get(), NeedsRef).release(), format, sink_,
                         nullptr);
        EXPECT_TRUE(gst_element_link_many(feed_.source.get(), format, sink_, nullptr));
        EXPECT_NE(gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    }
    ~FedStream() { gst_element_set_state(pipeline_.get(), GST_STATE_NULL); }

    GstSamplePtr next()
    {
        return GstSamplePtr(gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 10 * GST_SECOND), HasRef);
    }
    PatternFeed &feed() { return feed_; }

private:
    PatternFeed feed_;
    GstElementPtr pipeline_;
    GstElement *sink_ = nullptr;
};

std::vector<guint8> bytesOf(const GstSamplePtr &sample)
{
    const MappedBuffer mapped(gst_sample_get_buffer(sample.get()), GST_MAP_READ);
    return mapped ? std::vector<guint8>(mapped.data(), mapped.data() + mapped.size()) : std::vector<guint8>{};
}

// Frames come at the rate asked, each stamped after the one before; a
// still picture's frames are one picture, a moving one's differ frame to
// frame (SMPTE's bars have a patch of snow, so they move even unscrolled);
// and every frame is a buffer of its own, so a consumer writing into one
// never changes another.
TEST(PatternFeed, DeliversStillAndMovingPicturesAsFramesOfTheirOwn)
{
    struct Case {
        const char *caps;
        const char *pattern;
        bool scrolled, moving;
    };
    const char *bgrx = "video/x-raw,format=BGRx,width=320,height=240,framerate=60/1";
    const char *yuy2 = "video/x-raw,format=YUY2,width=320,height=240,framerate=60/1";
    const char *jpeg = "image/jpeg,width=320,height=240,framerate=60/1";
    for (const Case &c : {Case{bgrx, "smpte75", false, false}, Case{yuy2, "smpte75", false, false},
                          Case{jpeg, "smpte75", false, false}, Case{jpeg, "smpte", false, true},
                          Case{yuy2, "smpte", true, true}, Case{jpeg, "smpte", true, true},
                          Case{jpeg, "ball", false, true}}) {
        SCOPED_TRACE(testing::Message() << c.caps << ", " << c.pattern << (c.scrolled ? ", scrolled" : ""));
        FedStream stream(c.caps, c.pattern, c.scrolled);
        std::vector<std::vector<guint8>> frames;
        GstClockTime last = GST_CLOCK_TIME_NONE;
        for (int i = 0; i < 6; ++i) {
            GstSamplePtr sample = stream.next();
            ASSERT_TRUE(sample);
            GstBuffer *buffer = gst_sample_get_buffer(sample.get());
            if (GST_CLOCK_TIME_IS_VALID(last)) {
                EXPECT_GT(GST_BUFFER_PTS(buffer), last);
            }
            last = GST_BUFFER_PTS(buffer);
            frames.push_back(bytesOf(sample));
            ASSERT_FALSE(frames.back().empty());
            // A consumer that writes: its copy-on-write must leave what the
            // feed pushes next untouched.
            GstBufferPtr own(gst_buffer_make_writable(gst_buffer_ref(buffer)), HasRef);
            MappedBuffer written(own.get(), GST_MAP_WRITE);
            ASSERT_TRUE(written);
            std::fill(written.data(), written.data() + written.size(), guint8{0x5a});
        }
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const auto differ = std::mismatch(frames[i].begin(), frames[i].end(), frames[i - 1].begin(), frames[i - 1].end());
            EXPECT_EQ(differ.first != frames[i].end(), c.moving)
                << "frame " << i << " against the one before: first difference at byte "
                << (differ.first - frames[i].begin()) << " of " << frames[i].size();
            EXPECT_NE(frames[i], std::vector<guint8>(frames[i].size(), 0x5a)) << "frame " << i;
        }
    }
}

// A setting written while the picture is kept takes effect: the pattern
// drawn again, in every format, and again when a still picture starts to
// move.
TEST(PatternFeed, ASettingWrittenDrawsThePictureAgain)
{
    for (const char *caps : {"video/x-raw,format=BGRx,width=160,height=120,framerate=60/1",
                             "image/jpeg,width=160,height=120,framerate=60/1"}) {
        SCOPED_TRACE(caps);
        FedStream stream(caps, "smpte75", false);
        const auto before = bytesOf(stream.next());
        g_object_set(stream.feed().balance.get(), "brightness", 0.5, nullptr);
        // The frame stamped before the write may still come; the ones after
        // it are the new picture.
        stream.next();
        const auto brighter = bytesOf(stream.next());
        EXPECT_NE(brighter, before);
        EXPECT_EQ(bytesOf(stream.next()), brighter);

        gst_util_set_object_arg(G_OBJECT(stream.feed().pattern.get()), "pattern", "snow");
        stream.next();
        const auto snow = bytesOf(stream.next());
        EXPECT_NE(snow, brighter);
        EXPECT_NE(bytesOf(stream.next()), snow);
    }
}

std::vector<unsigned char> decoded(const std::vector<guint8> &jpeg)
{
    const std::unique_ptr<void, decltype(&tjDestroy)> handle(tjInitDecompress(), &tjDestroy);
    tjhandle decoder = handle.get();
    int width = 0, height = 0, sampling = 0, colours = 0;
    std::vector<unsigned char> rgb;
    if (tjDecompressHeader3(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height, &sampling,
                            &colours)
        == 0) {
        rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        if (tjDecompress2(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()), rgb.data(), width, 0, height,
                          TJPF_RGB, 0)
            != 0)
            rgb.clear();
    }
    return rgb;
}

// Asked for restart markers, the JPEG frames carry one every N rows of MCUs
// (where the band reading looks for them) and decode to exactly the pixels
// of the frames without them, in a still and a moving picture.
TEST(PatternFeed, RestartMarkersAreWrittenWithoutChangingThePicture)
{
    const char *jpeg = "image/jpeg,width=320,height=240,framerate=60/1";
    for (const char *pattern : {"smpte75", "ball"})
        for (const int rows : {1, 4, 8}) {
            SCOPED_TRACE(testing::Message() << pattern << ", a marker every " << rows << " MCU rows");
            FedStream plain(jpeg, pattern, false);
            FedStream marked(jpeg, pattern, false, rows);
            for (int i = 0; i < 3; ++i) {
                const auto without = bytesOf(plain.next());
                const auto with = bytesOf(marked.next());
                const auto restarts = JpegRestarts::find(with.data(), with.size());
                ASSERT_TRUE(restarts) << "frame " << i;
                EXPECT_EQ(restarts->rowStep(), rows) << "frame " << i;
                EXPECT_FALSE(JpegRestarts::find(without.data(), without.size()));
                const auto pixels = decoded(without);
                ASSERT_FALSE(pixels.empty());
                EXPECT_EQ(decoded(with), pixels) << "frame " << i;
            }
        }
}

TEST(PatternFeed, OnlyARestartIntervalIsATestPatternSetting)
{
    EXPECT_EQ(sourceProblem("test:restart=8"), std::nullopt);
    EXPECT_EQ(sourceProblem("test:restart=1000"), std::nullopt);
    for (const char *refused : {"test:restart=0", "test:restart=1001", "test:restart=x", "test:restart=", "test:speed=2"}) {
        const auto problem = sourceProblem(refused);
        ASSERT_TRUE(problem) << refused;
        EXPECT_TRUE(problem->contains(QLatin1String("restart=N"))) << problem->toStdString();
        EXPECT_FALSE(problem->contains(QLatin1Char('\n'))) << problem->toStdString();
    }
}

} // namespace
