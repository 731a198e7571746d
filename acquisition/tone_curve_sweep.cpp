/*
 * Measures a tone curve by photographing one place of the picture at rising exposures. The place
 * is fixed on a first frame, then each exposure yields one sweep point, and the collected points
 * go to the fit and to the linearity figure. The first failure on the way is returned as text,
 * without the points gathered so far.
 */
#include "acquisition/tone_curve_sweep.h"

#include "radiometry/radiometry_error.h"

namespace dunel::acquisition {

std::variant<MeasuredToneCurve, QString> sweepToneCurve(capture::CaptureSession &session,
                                                        capture::ControlDevice &controls,
                                                        const profile::ProfileRegion &region, int steps, int framesEach)
{
    const auto found = findExposureControl(controls);
    if (const auto *why = std::get_if<QString>(&found))
        return *why;
    if (!session.waitForFrameCapturedFromNow())
        return QStringLiteral("no frame came from the camera");
    const QImage now = session.grabFrame().image;
    if (now.isNull())
        return QStringLiteral("no frame came from the camera");

    MeasuredToneCurve measured;
    measured.place = radiometry::chooseSweepPlace(now, region);
    // Step by step, up to the second clipped step: beyond it every step is
    // clipped too and tells the fit nothing, and a long exposure is slow.
    int clippedSteps = 0;
    for (const std::int64_t exposure : sweepExposures(std::get<ExposureControl>(found), steps)) {
        // One exposure per call, so that clipping can be judged before the next, longer one is
        // started. Each call also writes the camera's own exposure back, which costs an extra
        // frame wait per step.
        const Acquired acquired = acquireAtExposures(session, controls, {exposure}, framesEach);
        if (!acquired.error.isEmpty())
            return acquired.error;
        // An empty error means the single exposure asked for was completed, so there is a first
        // step to take.
        const ExposedFrames &step = acquired.steps.front();
        measured.sweep.push_back(radiometry::sweepPoint(step.frames, double(step.exposure), region, measured.place));
        if (measured.sweep.back().clipped && ++clippedSteps == 2)
            break;
    }
    try {
        measured.curve = radiometry::fitMeasuredToneCurve(measured.sweep);
    } catch (const radiometry::RadiometryError &e) {
        return QString::fromUtf8(e.what());
    }
    measured.linearity = radiometry::linearityOf(measured.sweep, measured.curve);
    return measured;
}

} // namespace dunel::acquisition
