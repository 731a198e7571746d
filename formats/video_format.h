#pragma once

#include <QString>

#include <vector>

namespace dunel::capture {

// One way a source can deliver pictures: what the format dialog lists and
// what the stream is switched to.
struct VideoFormat {
    QString media;       // GStreamer media type: "video/x-raw", "image/jpeg", ...
    QString pixelFormat; // GStreamer format name ("YUY2", "NV12"), empty for compressed media
    int width = 0;
    int height = 0;
    int rateNumerator = 0; // 0/1 means "whatever the source gives"
    int rateDenominator = 1;

    bool operator==(const VideoFormat &) const = default;
};

using VideoFormats = std::vector<VideoFormat>;

} // namespace dunel::capture
