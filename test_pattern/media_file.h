#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace dunel::capture {

// A picture or video file opened as a camera, as found when it was looked
// at: a picture is read whole (Qt's image plugins), a video is prerolled
// (GStreamer's decodebin) for its size and rate.
struct MediaFile {
    enum class Kind { Picture, Video };
    Kind kind = Kind::Picture;
    // The path as the system's bytes: a file name need not be text.
    QByteArray path;
    // The file's name, for the device list.
    QString name;
    int width = 0;
    int height = 0;
    int rateNumerator = 30;
    int rateDenominator = 1;
    // Picture only: the picture in 32-bit RGB (BGRx in memory).
    QImage picture;
};

// What path holds. Throws CaptureError in one line when it is not a picture
// or a video: no such file, a directory, a FIFO or other special file (never
// opened, so nothing blocks), an empty file, a picture that does not decode
// (a truncated PNG), or a file no decoder plays. Waits at most a few seconds
// for a video to preroll. A device node is not this function's: the caller
// keeps those as cameras.
MediaFile probeMediaFile(const QByteArray &path);

} // namespace dunel::capture
