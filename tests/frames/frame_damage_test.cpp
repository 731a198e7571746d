// Frames that are no picture (a JPEG cut short or whose headers do not read,
// a buffer the driver flagged) told from sound ones without decoding their
// picture, and their episodes for reporting.

#include "frames/frame_damage.h"

#include "handles/gst_ptr.h"

#include "fixtures/small_jpeg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dunel::capture::DamageEpisodes;
using dunel::capture::damageOf;
using dunel::capture::FrameDamage;
using namespace std::chrono_literals;

// A sample of bytes under caps.
dunel::capture::GstSamplePtr sampleOf(const std::vector<guint8> &bytes, const char *caps, bool flagged = false)
{
    using namespace dunel::capture;
    const GstBufferPtr buffer(gst_buffer_new_memdup(bytes.data(), bytes.size()), HasRef);
    if (flagged)
        GST_BUFFER_FLAG_SET(buffer.get(), GST_BUFFER_FLAG_CORRUPTED);
    const GstCapsPtr parsed(gst_caps_from_string(caps), HasRef);
    // The sample takes references of its own.
    return GstSamplePtr(gst_sample_new(buffer.get(), parsed.get(), nullptr, nullptr), HasRef);
}

TEST(FrameDamage, TellsCutShortFlaggedForeignAndUndecodableFramesFromSoundOnes)
{
    gst_init(nullptr, nullptr);
    const std::vector<guint8> jpeg = greyJpeg(16, 8, 120);
    ASSERT_FALSE(jpeg.empty());
    const std::size_t sof = frameHeaderAt(jpeg);
    ASSERT_GT(sof, 0u);
    std::vector<guint8> padded = jpeg;
    padded.insert(padded.end(), 16, 0x00);
    const std::vector<guint8> cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 3 / 5));
    const std::vector<guint8> foreign = {0x00, 0x00, 0x01, 0xb3, 0xff, 0xd9};
    // Both markers, but between them nothing a decoder reads as a picture:
    // an application segment and bytes.
    const std::vector<guint8> hollow = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0x4a, 0x46, 0x12, 0x34, 0xff, 0xd9};
    // Both markers, and a frame header of no lines (its height field zeroed).
    std::vector<guint8> noLines = jpeg;
    noLines[sof + 5] = 0;
    noLines[sof + 6] = 0;
    const std::vector<guint8> raw(256, 0x80);
    const char *mjpeg = "image/jpeg,width=16,height=8";
    const char *yuy2 = "video/x-raw,format=YUY2,width=16,height=8";

    struct Case {
        const char *what;
        dunel::capture::GstSamplePtr sample;
        std::optional<FrameDamage> damage;
    };
    const Case cases[] = {
        {"a whole JPEG", sampleOf(jpeg, mjpeg), std::nullopt},
        {"a JPEG padded with zeros after its end", sampleOf(padded, mjpeg), std::nullopt},
        {"a JPEG under caps that name no size", sampleOf(jpeg, "image/jpeg"), std::nullopt},
        {"a JPEG cut short", sampleOf(cut, mjpeg), FrameDamage::CutShort},
        {"a JPEG stream's buffer that is no JPEG", sampleOf(foreign, mjpeg), FrameDamage::NotJpeg},
        {"a flagged JPEG", sampleOf(jpeg, mjpeg, true), FrameDamage::Flagged},
        {"both markers around no picture", sampleOf(hollow, mjpeg), FrameDamage::Undecodable},
        {"both markers around a frame header of no lines", sampleOf(noLines, mjpeg), FrameDamage::Undecodable},
        {"a whole JPEG of another size than the stream's", sampleOf(jpeg, "image/jpeg,width=32,height=8"),
         FrameDamage::Undecodable},
        {"raw video", sampleOf(raw, yuy2), std::nullopt},
        {"flagged raw video", sampleOf(raw, yuy2, true), FrameDamage::Flagged},
    };
    for (const Case &c : cases)
        EXPECT_EQ(damageOf(c.sample.get()), c.damage) << c.what;
}

TEST(DamageEpisodes, AnEpisodeEndsAfterAQuietGapOrAtItsLongestAndCountsItsFrames)
{
    const DamageEpisodes::Clock::time_point t0{};
    {
        DamageEpisodes episodes;
        EXPECT_FALSE(episodes.nextEnd());
        episodes.note(FrameDamage::CutShort, t0);
        episodes.note(FrameDamage::Flagged, t0 + 300ms);
        EXPECT_FALSE(episodes.takeEnded(t0 + 2s)) << "only 1.7 s quiet";
        const auto ended = episodes.takeEnded(t0 + 2300ms);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->frames, 2u);
        EXPECT_EQ(ended->span, 300ms);
        EXPECT_TRUE(ended->kinds[static_cast<int>(FrameDamage::CutShort)]);
        EXPECT_TRUE(ended->kinds[static_cast<int>(FrameDamage::Flagged)]);
        EXPECT_FALSE(ended->kinds[static_cast<int>(FrameDamage::NotJpeg)]);
        EXPECT_FALSE(episodes.takeEnded(t0 + 60s)) << "told once";
    }
    {
        // One frame in ten at 30 fps never leaves a quiet gap: reported at
        // ten seconds, then a new episode.
        DamageEpisodes episodes;
        std::uint64_t reported = 0, sent = 0;
        int ended = 0;
        for (auto t = t0; t < t0 + 25s; t += 333ms) {
            if (auto episode = episodes.takeEnded(t)) {
                ++ended;
                reported += episode->frames;
            }
            episodes.note(FrameDamage::CutShort, t);
            ++sent;
        }
        EXPECT_EQ(ended, 2);
        const auto open = episodes.takeOpen();
        ASSERT_TRUE(open);
        EXPECT_EQ(reported + open->frames, sent);
    }
}

} // namespace
