#pragma once

#include "sampling/profile_sampling.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace dunel::capture {
class CaptureSession;
}

namespace dunel::spectrum_commands {

// Hands that many distinct frames of the stream to take, one after another
// (a grab that finds the frame of the last one waits for the next). Says
// why it stopped early, or nothing.
std::optional<QString> forDistinctFrames(capture::CaptureSession &session, int frames,
                                         const std::function<void(const QImage &)> &take);

struct AveragedProfile {
    int firstColumn = 0;
    std::vector<std::optional<double>> values;
    int frames = 0;
    QString error; // when the camera did not give the frames
};

// The region's profile averaged over that many distinct frames.
AveragedProfile averageProfile(capture::CaptureSession &session, const profile::ProfileRegion &region, int frames);

} // namespace dunel::spectrum_commands
