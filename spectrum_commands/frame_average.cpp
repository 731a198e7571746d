#include "spectrum_commands/frame_average.h"

#include "capture/capture_session.h"

namespace dunel::spectrum_commands {

AveragedProfile averageProfile(capture::CaptureSession &session, const profile::ProfileRegion &region, int frames)
{
    AveragedProfile result;
    result.firstColumn = region.firstColumn;
    std::vector<double> sums(static_cast<std::size_t>(region.columnCount()), 0.0);
    std::vector<int> counts(sums.size(), 0);
    std::optional<std::uint64_t> last;
    while (result.frames < frames) {
        auto frame = session.grabFrame();
        if (last && frame.sequence == *last) {
            if (!session.waitForFrameCapturedFromNow()) {
                result.error = QStringLiteral("the camera stopped delivering pictures after %1 of %2 frames")
                                   .arg(result.frames)
                                   .arg(frames);
                return result;
            }
            frame = session.grabFrame();
        }
        if (frame.image.isNull() || !session.isStreaming()) {
            result.error = QStringLiteral("no picture from the camera after %1 of %2 frames").arg(result.frames).arg(frames);
            return result;
        }
        last = frame.sequence;
        const auto values = profile::sampleProfile(frame.image, region);
        for (std::size_t i = 0; i < values.size() && i < sums.size(); ++i) {
            if (values[i]) {
                sums[i] += *values[i];
                ++counts[i];
            }
        }
        ++result.frames;
    }
    result.values.resize(sums.size());
    for (std::size_t i = 0; i < sums.size(); ++i) {
        if (counts[i] > 0)
            result.values[i] = sums[i] / counts[i];
    }
    return result;
}

} // namespace dunel::spectrum_commands
