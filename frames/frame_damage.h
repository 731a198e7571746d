#pragma once

#include <gst/gst.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace dunel::capture {

// Why a delivered frame is no picture to show, sample or record. USB cameras
// send MJPEG in payloads that can be cut short (the driver then hands over
// what came, no end of image) or flagged as errors; JPEG decoders fill what
// is missing with grey and carry on, so the frame has to be refused before.
enum class FrameDamage {
    Flagged,  // the driver marked the buffer corrupted
    CutShort, // a JPEG that does not end with its end-of-image marker
    NotJpeg,  // a JPEG stream's buffer that does not start as one
    Undecodable, // a whole JPEG whose headers the decoder refuses, or of another size
};
inline constexpr int frameDamageKinds = 4;

// The damage of a sample, nothing for a sound one. Only what can be told
// without decoding its picture: the buffer's flag, a JPEG's first and last
// markers (zero padding after the end marker, as some cameras send it, is
// allowed) and its headers as libjpeg-turbo reads them, with the size they
// give against the caps'. A JPEG can still fail in its scan (a table it
// names but never defines): the frame source counts that one when it
// decodes it.
std::optional<FrameDamage> damageOf(GstSample *sample);

// "cut short" for a message.
const char *describeDamage(FrameDamage damage);

// Damaged frames in episodes, for reporting: an episode is a run of damaged
// frames with less than quietGap between them, ended at the latest after
// longest, so that a camera that keeps sending some is reported now and then
// rather than never or at every frame.
class DamageEpisodes {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds quietGap{2000};
    static constexpr std::chrono::milliseconds longest{10000};

    struct Episode {
        std::uint64_t frames = 0;
        Clock::duration span{};
        bool kinds[frameDamageKinds] = {}; // by FrameDamage
    };

    void note(FrameDamage damage, Clock::time_point at);
    // The episode, once it is over at now; it is then forgotten.
    std::optional<Episode> takeEnded(Clock::time_point now);
    // The open episode whether over or not (the stream stopped).
    std::optional<Episode> takeOpen();
    // When takeEnded() will next give something; nothing while none is open.
    std::optional<Clock::time_point> nextEnd() const;

private:
    std::optional<Episode> open_;
    Clock::time_point first_{}, last_{};
};

} // namespace dunel::capture
