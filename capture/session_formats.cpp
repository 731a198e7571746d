/*
 * Gives the formats the built-in sources start with and offer, and translates between simulated
 * formats and the session's. The way back from a session format has no mapping of its own: it
 * converts each offered entry forward and compares, so a change to the forward mapping carries
 * over to both directions. Rates are fractions over 1, except for a media file, which brings its
 * own denominator.
 */
#include "capture/session_formats.h"

#include "frames/frame_image.h"

#include <array>
#include <utility>

namespace dunel::capture {

VideoFormat testPatternStartFormat()
{
    return {QStringLiteral("video/x-raw"), QString::fromLatin1(appSinkPixelFormat()), 640,
            480, 30, 1};
}

VideoFormats testPatternFormats()
{
    // The sink's own layout first: that one needs no conversion. YUY2 and
    // JPEG (encoded frame by frame) reproduce what cameras deliver.
    VideoFormats formats;
    const std::array<std::pair<QString, QString>, 3> kinds{{{QStringLiteral("video/x-raw"), QString::fromLatin1(appSinkPixelFormat())},
                                                            {QStringLiteral("video/x-raw"), QStringLiteral("YUY2")},
                                                            {QStringLiteral("image/jpeg"), QString()}}};
    // Three kinds by six sizes by three rates make 54 entries, ordered by kind, then size, then
    // falling rate.
    for (const auto &[media, pixel] : kinds)
        for (const auto &[w, h] : std::array<std::pair<int, int>, 6>{{{320, 240}, {640, 480}, {800, 600},
                                                                      {1280, 720}, {1920, 1080}, {3840, 2160}}})
            for (const int fps : {60, 30, 15})
                formats.push_back({media, pixel, w, h, fps, 1});
    return formats;
}

VideoFormat asVideoFormat(const SimulatedFormat &f)
{
    using P = SimulatedFormat::Pixels;
    if (f.pixels == P::Jpeg)
        return {QStringLiteral("image/jpeg"), QString(), f.width, f.height, f.fps, 1};
    return {QStringLiteral("video/x-raw"), f.pixels == P::Yuy2 ? QStringLiteral("YUY2") : QStringLiteral("BGRx"),
            f.width, f.height, f.fps, 1};
}

SimulatedFormat asSimulatedFormat(const std::vector<SimulatedFormat> &offered,
                                  const std::optional<VideoFormat> &format)
{
    if (format)
        for (const auto &f : offered)
            if (asVideoFormat(f) == *format)
                return f;
    // Reached without a request or with one that equals no entry, such as a rate not offered. The
    // list must not be empty, as front() would then be undefined.
    return offered.front();
}

VideoFormat mediaFileFormat(const MediaFile &file)
{
    return {QStringLiteral("video/x-raw"), QStringLiteral("BGRx"), file.width, file.height, file.rateNumerator,
            file.rateDenominator};
}

} // namespace dunel::capture
