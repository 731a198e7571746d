#pragma once

#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>

namespace dunel::capture {

// Where a frame comes from, in words for the files written from it.
struct FrameOrigin {
    QString deviceName; // "Test pattern", "UVC Camera (046d:0825)"; empty when not known
    QString devicePath; // "/dev/video0"; empty for the test pattern
    QString format;     // "YUY2 640×480 at 30 fps"; empty when not known

    bool operator==(const FrameOrigin &) const = default;
};

// One grabbed frame: what the capture session's grab returns, and what the
// frame feed (frame_feed.h) hands to every consumer of the grabs.
struct GrabbedFrame {
    // 32-bit RGB at the frame's natural size; shared, not copied. Null when
    // nothing was grabbed.
    QImage image;
    // The stream's count of frames up to and including this one, so that a
    // caller polling faster than the camera delivers can tell a repeat. A
    // counted frame is never 0: 0 says the source does not count.
    std::uint64_t sequence = 0;
    // When it was grabbed.
    std::chrono::system_clock::time_point time{};
    // Named by whoever hands the frame on: the session's own grab leaves it
    // empty, as naming the format costs a query of the stream each time.
    FrameOrigin origin;
};

} // namespace dunel::capture
