/*
 * Draws frames from a running capture session and averages a region's profile over them. The frame
 * loop calls back for one frame at a time, and the averaging adds each to running sums, so no
 * frames pile up in memory; the division waits until the loop has ended without an error.
 */
#include "spectrum_commands/frame_average.h"

#include "capture/capture_session.h"

namespace dunel::spectrum_commands {

std::optional<QString> forDistinctFrames(capture::CaptureSession &session, int frames,
                                         const std::function<void(const QImage &)> &take)
{
    std::optional<std::uint64_t> last;
    for (int taken = 0; taken < frames; ++taken) {
        auto frame = session.grabFrame();
        // The first frame has no predecessor and is taken without waiting.
        if (last && frame.sequence == *last) {
            if (!session.waitForFrameCapturedFromNow())
                return QStringLiteral("the camera stopped delivering pictures after %1 of %2 frames").arg(taken).arg(frames);
            frame = session.grabFrame();
        }
        if (frame.image.isNull() || !session.isStreaming())
            return QStringLiteral("no picture from the camera after %1 of %2 frames").arg(taken).arg(frames);
        last = frame.sequence;
        take(frame.image);
    }
    return std::nullopt;
}

AveragedProfile averageProfile(capture::CaptureSession &session, const profile::ProfileRegion &region, int frames)
{
    AveragedProfile result;
    result.firstColumn = region.firstColumn;
    std::vector<double> sums(static_cast<std::size_t>(region.columnCount()), 0.0);
    std::vector<int> counts(sums.size(), 0);
    const auto stopped = forDistinctFrames(session, frames, [&](const QImage &image) {
        const auto values = profile::sampleProfile(image, region);
        for (std::size_t i = 0; i < values.size() && i < sums.size(); ++i) {
            if (values[i]) {
                sums[i] += *values[i];
                // Columns are counted separately because one may lack a value in some frames: 10,
                // none and 14 average to 24 / 2 = 12, not 8.
                ++counts[i];
            }
        }
        ++result.frames;
    });
    // After an early stop the values stay empty, while frames still tells how many were taken.
    if (stopped) {
        result.error = *stopped;
        return result;
    }
    result.values.resize(sums.size());
    for (std::size_t i = 0; i < sums.size(); ++i) {
        // A column without a value in any frame stays empty, which also avoids dividing by zero.
        if (counts[i] > 0)
            result.values[i] = sums[i] / counts[i];
    }
    return result;
}

} // namespace dunel::spectrum_commands
