/*
 * Relays non-null frames to connected slots.
 */
#include "frames/frame_feed.h"

namespace dunel::capture {

void FrameFeed::publish(const GrabbedFrame &frame)
{
    if (frame.image.isNull())
        return;
    // Stored first, so slots find it in last().
    last_ = frame;
    emit grabbed(last_);
}

} // namespace dunel::capture
