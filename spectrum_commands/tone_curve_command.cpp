/*
 * Measures a camera's tone curve by stepping its exposure and watching how the pixel codes at one
 * place of the picture follow. One frame at the current exposure selects the place, a coarse sweep
 * finds where it clips, and a finer sweep below that yields the points the curve is fitted to. The
 * curve is stored under the camera's key with a record of the sweep. The place has to stay the
 * same through both sweeps, since points from different places would not lie on one curve.
 */
#include "acquisition/exposure_acquisition.h"
#include "capture/capture_session.h"
#include "radiometry/measured_tone_curve.h"
#include "radiometry/radiometry_error.h"
#include "radiometry/stored_json.h"
#include "spectrum_commands/camera_opening.h"
#include "spectrum_commands/measurement.h"
#include "spectrum_commands/stored_commands.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace dunel::spectrum_commands {
namespace {

// The coarse pass only has to find an upper limit, so it makes do with few exposures and two
// frames at each.
constexpr int coarseSteps = 12;

} // namespace

int measureToneCurve(const MeasureOptions &options, const Said &said)
{
    auto opened = openStoreAndCamera(options, said);
    if (const auto *failed = std::get_if<SaidFailure>(&opened))
        return failed->exitCode;
    // A reference into opened, which therefore has to outlive every use of the camera and its
    // session.
    OpenedCamera &camera = std::get<StoreAndCamera>(opened).camera;
    const profile::ProfileRegion &region = camera.stream.region;

    std::unique_ptr<capture::ControlDevice> controls;
    try {
        controls = camera.session->openControls();
    } catch (const std::exception &e) {
        return said.fail(exitFailure, QStringLiteral("%1 has no controls to step the exposure with: %2")
                                          .arg(keyText(camera.now.key), QString::fromUtf8(e.what())));
    }
    // The result is either the reason why there is no usable exposure control, or the control with
    // its range.
    const auto found = acquisition::findExposureControl(*controls);
    if (const auto *why = std::get_if<QString>(&found))
        return said.fail(exitFailure, QStringLiteral("no tone curve can be measured: ") + *why);
    const auto control = std::get<acquisition::ExposureControl>(found);

    // The place is chosen where the user's exposure shows the scene well;
    // the sweep then takes it from black to clipped.
    QImage seen;
    // One frame is enough here, and the callback keeps it. A returned value is the reason why the
    // capture stopped.
    if (const auto stopped = forDistinctFrames(*camera.session, 1, [&seen](const QImage &frame) { seen = frame; }))
        return said.fail(exitFailure, *stopped);
    const radiometry::SweepPlace place = radiometry::chooseSweepPlace(seen, region);
    // A coarse pass over the whole range finds where the place clips; the
    // sweep's steps then all fall below that, where they make knots. Spread
    // over the whole range most would be clipped, and the knots left near
    // black so far apart that the curve's chords between them bend off a
    // gamma curve by more than a percent.
    const acquisition::Acquired coarse = acquisition::acquireAtExposures(
        *camera.session, *controls, acquisition::sweepExposures(control, coarseSteps), 2);
    if (!coarse.error.isEmpty())
        return said.fail(exitFailure, coarse.error);
    // A copy, so that only the upper end of the range changes. If no coarse step clips, the fine
    // sweep covers the control's whole range.
    acquisition::ExposureControl below = control;
    for (const auto &step : coarse.steps)
        if (radiometry::sweepPoint(step.frames, double(step.exposure), region, place).clipped) {
            // The first clipped step becomes the new maximum: for a range of 1 to 5000 that first
            // clips at 900, the fine sweep covers 1 to 900. Should the minimum itself clip, the
            // limit is minimum + 1, so the range never shrinks to a single value.
            below.maximum = std::max(step.exposure, control.minimum + 1);
            break;
        }
    const acquisition::Acquired acquired = acquisition::acquireAtExposures(
        *camera.session, *controls, acquisition::sweepExposures(below, options.steps), options.frames);
    if (!acquired.error.isEmpty())
        return said.fail(exitFailure, acquired.error);
    // The fault is an optional text behind a pointer. It is looked at once the frames are in,
    // before any of them counts towards a curve that would be stored.
    if (*camera.fault)
        return said.fail(exitFailure, **camera.fault);
    std::vector<radiometry::SweepPoint> sweep;
    for (const auto &step : acquired.steps)
        sweep.push_back(radiometry::sweepPoint(step.frames, double(step.exposure), region, place));

    radiometry::ToneCurve curve;
    try {
        curve = radiometry::fitMeasuredToneCurve(sweep);
    } catch (const radiometry::RadiometryError &e) {
        return said.fail(exitFailure, QString::fromUtf8(e.what()));
    }
    // This is for the closing message only; a large deviation does not keep the curve from being
    // stored.
    const radiometry::Linearity linearity = radiometry::linearityOf(sweep, curve);
    // The stored record names just the column and channel that were evaluated, not the user's
    // whole region; the rest of the region is carried over.
    profile::ProfileRegion read = region;
    read.firstColumn = read.lastColumn = place.column;
    read.channel = place.channel;
    instrument::StoredObject entry{
        radiometry::toneCurveToJson(curve),
        {QDateTime::currentDateTimeUtc(),
         QStringLiteral("dunel tonecurve --steps=%1 --frames=%2: exposures %3-%4 at column %5 (%6)")
             .arg(options.steps)
             .arg(options.frames)
             .arg(acquired.steps.front().exposure)
             .arg(acquired.steps.back().exposure)
             .arg(place.column)
             .arg(profile::channelName(place.channel)),
         {camera.now.exposure, camera.now.gain, read}}};
    const auto key = camera.now.key;
    if (const auto problem = instrument::InstrumentStore::update(
            instrument::InstrumentStore::defaultFileName(),
            [&](instrument::InstrumentStore &s) { s.setToneCurve(key, entry); }))
        return said.fail(exitFailure, *problem);
    // rmsDeviation is a fraction, printed as a percentage: 0.012 shows as 1.20 %.
    std::printf("tone curve of %s stored: %zu knots from %zu exposures (%lld-%lld) at column %d, %s; the sweep made "
                "linear deviates %.2f %% RMS from proportional (%d points), in %s\n",
                keyText(key).toLocal8Bit().constData(), curve.codes.size(), sweep.size(),
                static_cast<long long>(acquired.steps.front().exposure),
                static_cast<long long>(acquired.steps.back().exposure), place.column,
                profile::channelName(place.channel).toLocal8Bit().constData(), 100 * linearity.rmsDeviation,
                linearity.points, instrument::InstrumentStore::defaultFileName().toLocal8Bit().constData());
    return 0;
}

} // namespace dunel::spectrum_commands
