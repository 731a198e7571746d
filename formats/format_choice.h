#pragma once

#include "formats/video_format.h"

#include <QSize>
#include <QString>

#include <optional>

namespace dunel::capture {

// The format options of `dunel profile`; unset parts are free.
struct FormatRequest {
    std::optional<QSize> size;
    QString pixelFormat; // a V4L2 code (YUYV, MJPG) or a GStreamer name (YUY2)
    std::optional<double> rate;

    bool isEmpty() const { return !size && pixelFormat.isEmpty() && !rate; }
};

struct FormatChoice {
    std::optional<VideoFormat> format;
    // When nothing matches: one line with what was asked and the offers
    // nearest to it.
    QString error;
};

// Picks among what the device offers the format that has every part asked
// for; where several do, the one the device would start in (raw before JPEG,
// nearest 640×480, fastest). A rate matches within half a percent, so 30
// takes a camera's 29.97.
FormatChoice chooseFormat(const VideoFormats &offered, const FormatRequest &request);

} // namespace dunel::capture
