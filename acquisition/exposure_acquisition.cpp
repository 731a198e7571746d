/*
 * Steps a camera through a list of exposures and collects frames at each. Acquisition looks up the
 * control first, and the value found then is what gets written back at the end. Refused writes and
 * missing frames become text in the result, next to the steps already complete. The sweep helper
 * touches no device; it only computes a list of exposures to feed in.
 */
#include "acquisition/exposure_acquisition.h"

#include "controls/control_lookup.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace dunel::acquisition {

std::variant<ExposureControl, QString> findExposureControl(capture::ControlDevice &controls)
{
    const auto info = capture::findControl(controls.controls(), V4L2_CID_EXPOSURE_ABSOLUTE);
    if (!info || info->type != capture::ControlType::Integer)
        return QStringLiteral("the camera has no exposure control (exposure_time_absolute): no bracket or sweep");
    if (info->readOnly)
        return QStringLiteral("the camera's exposure control is read-only: no bracket or sweep");
    if (info->inactive)
        return QStringLiteral("automatic exposure holds the exposure: set auto_exposure to manual "
                              "(--control=auto_exposure=1, or Camera → Automatic exposure, gain and white balance off)");
    return ExposureControl{info->id, info->minimum, info->maximum, controls.value(info->id)};
}

Acquired acquireAtExposures(capture::CaptureSession &session, capture::ControlDevice &controls,
                            const std::vector<std::int64_t> &exposures, int framesEach)
{
    Acquired acquired;
    const auto found = findExposureControl(controls);
    if (const auto *why = std::get_if<QString>(&found)) {
        acquired.error = *why;
        return acquired;
    }
    const ExposureControl control = std::get<ExposureControl>(found);
    // Runs after a failed step too, since the loop below leaves by break and not by return. The
    // wait lets a frame captured after the write arrive before the caller goes on; whether one
    // came is not looked at.
    const auto restore = [&] {
        try {
            controls.setValue(control.id, control.current);
            session.waitForFrameCapturedFromNow();
        } catch (const std::exception &) {
            // The camera went away; its exposure is the device's business now.
        }
    };
    for (const std::int64_t exposure : exposures) {
        ExposedFrames step;
        try {
            controls.setValue(control.id, exposure);
            step.exposure = controls.value(control.id);
        } catch (const std::exception &e) {
            acquired.error = QStringLiteral("the camera refused exposure %1: %2").arg(exposure).arg(QString::fromUtf8(e.what()));
            break;
        }
        // Each wait gives a frame captured after it began: after the write
        // for the first, a frame of its own for each of the others.
        for (int n = 0; n < framesEach; ++n) {
            if (!session.waitForFrameCapturedFromNow()) {
                acquired.error = QStringLiteral("no frame came at exposure %1").arg(step.exposure);
                break;
            }
            const QImage frame = session.grabFrame().image;
            if (frame.isNull()) {
                acquired.error = QStringLiteral("no frame came at exposure %1").arg(step.exposure);
                break;
            }
            step.frames.push_back(frame);
        }
        // The breaks above leave only the frame loop, so the error text carries the stop outwards.
        // A step short of frames is dropped whole.
        if (!acquired.error.isEmpty())
            break;
        acquired.steps.push_back(std::move(step));
    }
    restore();
    return acquired;
}

std::vector<std::int64_t> sweepExposures(const ExposureControl &control, int steps)
{
    // The ratio and the power below need a bound above zero: a control starting at 0 is swept from
    // 1.
    const double low = double(std::max<std::int64_t>(control.minimum, 1));
    const double high = double(std::max<std::int64_t>(control.maximum, 1));
    std::vector<std::int64_t> exposures;
    for (int i = 0; i < steps; ++i) {
        const double t = steps > 1 ? double(i) / (steps - 1) : 0;
        // From 1 to 10000 in 5 steps this gives 1, 10, 100, 1000, 10000. The clamp keeps
        // floating-point error from leaving the range.
        const auto value = std::clamp<std::int64_t>(std::llround(low * std::pow(high / low, t)), std::llround(low), std::llround(high));
        // Rounding can repeat a value: 1 to 4 in 5 steps gives 1, 1, 2, 3, 4, and the second 1 is
        // skipped, so the list may be shorter than steps.
        if (exposures.empty() || value > exposures.back())
            exposures.push_back(value);
    }
    return exposures;
}

} // namespace dunel::acquisition
