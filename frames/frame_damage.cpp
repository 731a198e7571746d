#include "frames/frame_damage.h"

#include <algorithm>

namespace dunel::capture {

namespace {

bool isJpeg(GstCaps *caps)
{
    return caps && !gst_caps_is_empty(caps) && gst_structure_has_name(gst_caps_get_structure(caps, 0), "image/jpeg");
}

std::optional<FrameDamage> jpegDamage(GstBuffer *buffer)
{
    // Copies of the few bytes looked at: no mapping of the whole frame.
    const gsize size = gst_buffer_get_size(buffer);
    guint8 head[2] = {};
    if (size < 4 || gst_buffer_extract(buffer, 0, head, 2) != 2 || head[0] != 0xff || head[1] != 0xd8)
        return FrameDamage::NotJpeg;
    // Zero padding after the end marker, up to a tail's worth.
    guint8 tail[256];
    const gsize tailSize = std::min<gsize>(sizeof tail, size - 2);
    gst_buffer_extract(buffer, size - tailSize, tail, tailSize);
    gsize end = tailSize;
    while (end > 2 && tail[end - 1] == 0)
        --end;
    if (end < 2 || tail[end - 2] != 0xff || tail[end - 1] != 0xd9)
        return FrameDamage::CutShort;
    return std::nullopt;
}

} // namespace

std::optional<FrameDamage> damageOf(GstSample *sample)
{
    GstBuffer *buffer = sample ? gst_sample_get_buffer(sample) : nullptr; // borrowed
    if (!buffer)
        return std::nullopt;
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_CORRUPTED))
        return FrameDamage::Flagged;
    if (isJpeg(gst_sample_get_caps(sample)))
        return jpegDamage(buffer);
    return std::nullopt;
}

const char *describeDamage(FrameDamage damage)
{
    switch (damage) {
    case FrameDamage::Flagged:
        return "flagged as errors by the driver";
    case FrameDamage::CutShort:
        return "JPEG cut short";
    case FrameDamage::NotJpeg:
        return "not a JPEG";
    }
    return "damaged";
}

void DamageEpisodes::note(FrameDamage damage, Clock::time_point at)
{
    if (!open_) {
        open_ = Episode{};
        first_ = at;
    }
    ++open_->frames;
    open_->kinds[static_cast<int>(damage)] = true;
    last_ = std::max(last_, at);
    open_->span = last_ - first_;
}

std::optional<DamageEpisodes::Clock::time_point> DamageEpisodes::nextEnd() const
{
    if (!open_)
        return std::nullopt;
    return std::min(last_ + quietGap, first_ + longest);
}

std::optional<DamageEpisodes::Episode> DamageEpisodes::takeEnded(Clock::time_point now)
{
    const auto end = nextEnd();
    if (!end || now < *end)
        return std::nullopt;
    return takeOpen();
}

std::optional<DamageEpisodes::Episode> DamageEpisodes::takeOpen()
{
    auto episode = std::move(open_);
    open_.reset();
    return episode;
}

} // namespace dunel::capture
