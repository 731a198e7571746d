#pragma once

// Translation between GStreamer caps and the VideoFormat entries the format
// dialog lists.

#include "handles/gst_ptr.h"
#include "formats/video_format.h"

#include <optional>

namespace dunel::capture {

// Every concrete format the caps allow, one entry per (media, pixel format,
// width, height, rate). Lists are expanded item by item; ranges of sizes or
// rates (stepwise drivers) become the common sizes and rates inside the range
// plus the range's maximum, so the dialog never offers an endless list.
// Duplicates are dropped. Order: raw video first, then JPEG, then other
// media; within a media the pixel formats in the device's order; then by
// picture size, smallest first; then by rate, fastest first.
VideoFormats formatsFromCaps(const GstCaps *caps);

// Caps that select exactly this format; unset fields (size 0, rate 0/1,
// empty pixel format) are left open.
GstCapsPtr capsForFormat(const VideoFormat &format);

// The format fixed caps describe (the first structure), or nothing for empty
// or ANY caps.
std::optional<VideoFormat> formatFromCaps(const GstCaps *caps);

// The format a device starts in when the user has not chosen one: raw video
// if it has any (else JPEG, else anything), at the size nearest 640×480 (the
// size this program is mostly used at, light to process, convert and decode:
// a camera offering only JPEG up to 1080p starts at its size nearest VGA), at
// the fastest rate offered for that size. Sizes that hold the profile (321
// columns, row 120) come before smaller ones of any media. Nothing for an
// empty list.
std::optional<VideoFormat> preferredStartFormat(const VideoFormats &formats);

// Index of format in formats, -1 when absent.
int indexOfFormat(const VideoFormats &formats, const VideoFormat &format);

// "YUY2 640×480 at 30 fps", "JPEG 1280×720 at 15 fps": for messages.
QString describeFormat(const VideoFormat &format);

} // namespace dunel::capture
