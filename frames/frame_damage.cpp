#include "frames/frame_damage.h"

#include "handles/gst_mapping.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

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

// One header reader per streaming thread: made once, not per frame, and
// again after a failed read (libjpeg-turbo leaves a handle whose header
// read failed past the start unable to read the next one's).
std::unique_ptr<void, int (*)(tjhandle)> &headerReader()
{
    thread_local std::unique_ptr<void, int (*)(tjhandle)> handle(nullptr, &tjDestroy);
    if (!handle)
        handle.reset(tjInitDecompress());
    return handle;
}

// Whether libjpeg-turbo reads the JPEG's headers (up to its scan) and finds
// the caps' size there; a mapped read of a camera's buffer copies nothing.
bool headersRead(GstBuffer *buffer, GstCaps *caps)
{
    const MappedBuffer bytes(buffer, GST_MAP_READ);
    auto &reader = headerReader();
    if (!bytes || !reader)
        return false;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(reader.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colourspace)
        != 0) {
        reader.reset();
        return false;
    }
    const GstStructure *structure = gst_caps_get_structure(caps, 0);
    int capsWidth = 0, capsHeight = 0;
    if (gst_structure_get_int(structure, "width", &capsWidth) && gst_structure_get_int(structure, "height", &capsHeight))
        return width == capsWidth && height == capsHeight;
    return true;
}

} // namespace

std::optional<FrameDamage> damageOf(GstSample *sample)
{
    GstBuffer *buffer = sample ? gst_sample_get_buffer(sample) : nullptr; // borrowed
    if (!buffer)
        return std::nullopt;
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_CORRUPTED))
        return FrameDamage::Flagged;
    GstCaps *caps = gst_sample_get_caps(sample); // borrowed
    if (!isJpeg(caps))
        return std::nullopt;
    if (const auto damage = jpegDamage(buffer))
        return damage;
    if (!headersRead(buffer, caps))
        return FrameDamage::Undecodable;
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
    case FrameDamage::Undecodable:
        return "JPEG that does not decode";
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
