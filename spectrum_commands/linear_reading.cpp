/*
 * Captures the region and turns it into linear values per column, with a description of what was
 * applied to them. Tone curve, wavelength axis, response and dark are settled before any frame is
 * taken; the frames, single or from an exposure bracket, are then gathered into one input for the
 * radiometric chain. Columns are put in rising wavelength for the chain and returned to sensor
 * order afterwards. A missing or unsuitable dark or response is only noted in the reading, while
 * other failures end it.
 */
#include "spectrum_commands/linear_reading.h"

#include "acquisition/exposure_acquisition.h"
#include "capture/capture_session.h"
#include "headless/radiometric_inputs.h"
#include "instrument/shared_store.h"
#include "radiometry/linear_profile.h"
#include "radiometry/radiometric_chain.h"
#include "radiometry/radiometry_error.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace dunel::spectrum_commands {
namespace {

QString joined(const std::vector<std::int64_t> &values)
{
    QStringList parts;
    for (const auto v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(','));
}

// The stored dark, linear, at every exposure of the frames: a black level
// does not grow with the exposure, so one dark serves a bracket as an
// offset. Empty when none applies (said in reading).
std::vector<double> applicableDark(const instrument::InstrumentStore &store, const instrument::CurrentSettings &now,
                                   const radiometry::ToneCurve &curve, LinearReading &reading)
{
    // Describes the outcome when no dark is stored under the current key; the text is replaced
    // below once one is found.
    const auto other = instrument::whyNoneApplies(store, instrument::EntryKind::Dark, now);
    reading.dark = other ? QStringLiteral("not applied: ") + *other : QStringLiteral("none stored");
    const auto dark = store.dark(now.key);
    if (!dark)
        return {};
    // The last column is inclusive: 50 values from column 100 cover 100 to 149.
    const int last = dark->firstColumn + static_cast<int>(dark->values.size()) - 1;
    const auto check = instrument::checkEntry(instrument::EntryKind::Dark, now.key, dark->provenance, now,
                                              std::pair{dark->firstColumn, last});
    if (!check.applies) {
        reading.dark = QStringLiteral("not applied: ") + check.reason;
        return {};
    }
    reading.dark = QStringLiteral("subtracted (made linear through the tone curve), %1 frames, made %2 (%3)")
                       .arg(dark->frames)
                       .arg(dark->provenance.made.toUTC().toString(Qt::ISODate),
                            instrument::ageText(dark->provenance.made, QDateTime::currentDateTimeUtc()));
    for (const QString &w : check.warnings)
        reading.warnings << QStringLiteral("dark: ") + w;
    // The dark goes through the same tone curve as the frames, so that the two can be subtracted
    // as linear values. The region in now must be set, as it is dereferenced here.
    return profile::linearDark(*dark, *now.region, curve);
}

} // namespace

LinearReading readLinear(OpenedCamera &camera, const MeasureOptions &options, const instrument::InstrumentStore &store,
                         const measure::Calibration &calibration, Divide divide)
{
    LinearReading reading;
    // Returns a copy of the reading as it stands, so the descriptions and warnings gathered so far
    // go out with the failure.
    const auto fail = [&reading](const QString &why) {
        reading.failure = why;
        return reading;
    };
    const instrument::CurrentSettings &now = camera.now;
    const profile::ProfileRegion &region = camera.stream.region;

    const auto chosen = profile::chooseToneCurve(options.toneCurve, &store, now.key);
    if (const auto *why = std::get_if<QString>(&chosen))
        return fail(*why);
    const radiometry::ToneCurve curve = std::get<profile::ChosenToneCurve>(chosen).curve;
    reading.toneCurve = std::get<profile::ChosenToneCurve>(chosen).description;

    // The chain divides on a rising axis; a spectrum that runs the other way
    // across the sensor is turned for it and back.
    std::vector<double> axis;
    // Both end columns belong to the region, so index 0 of the axis is firstColumn.
    for (int column = region.firstColumn; column <= region.lastColumn; ++column)
        axis.push_back(calibration.wavelengthAt(column));
    const bool reversed = axis.size() > 1 && axis.front() > axis.back();
    // Turning is its own inverse: 700, 550, 400 nm becomes 400, 550, 700, and a second turn
    // restores sensor order. Each vector for the chain must therefore be turned exactly once.
    const auto turn = [reversed](auto &columns) {
        if (reversed)
            std::reverse(columns.begin(), columns.end());
    };
    turn(axis);

    radiometry::ChainInput in;
    in.curve = curve;
    std::optional<profile::ApplicableResponse> response;
    // Also true when whyNoneApplies has a reason to give, so that case goes on to storedResponse
    // and is not reported as "none stored".
    const bool anyResponse = store.response(now.key) || instrument::whyNoneApplies(store, instrument::EntryKind::Response, now);
    if (divide == Divide::ByResponse && !anyResponse) {
        reading.response = QStringLiteral("none stored (dunel response measures one)");
    } else if (divide == Divide::ByResponse) {
        // The axis is already turned here, so the response is looked up for rising wavelengths,
        // the order the frames will have.
        auto found = profile::storedResponse(store, now, axis);
        if (auto *applicable = std::get_if<profile::ApplicableResponse>(&found)) {
            response = std::move(*applicable);
            reading.response = QStringLiteral("%1, %2 frames, made %3 (%4)")
                                   .arg(QString::fromStdString(response->response.lamp))
                                   .arg(response->response.frames)
                                   .arg(response->provenance.made.toUTC().toString(Qt::ISODate),
                                        instrument::ageText(response->provenance.made, QDateTime::currentDateTimeUtc()));
            for (const QString &w : response->warnings)
                reading.warnings << QStringLiteral("response: ") + w;
            // The chain input only points at the response, so the local optional has to stay alive
            // and unchanged until runChain has returned.
            in.response = &response->response;
            in.wavelengthsNm = axis;
        } else {
            reading.response = QStringLiteral("not applied: ") + std::get<QString>(found);
        }
    }
    const std::vector<double> dark = applicableDark(store, now, curve, reading);

    // Adds one frame to the chain input. Values, codes and clipping marks are turned alike, since
    // index i has to mean the same column in all of them and on the axis.
    const auto add = [&](double exposure, const QImage &frame) {
        radiometry::LinearProfile p = radiometry::sampleLinear(frame, region, curve);
        turn(p.values);
        turn(p.codes);
        turn(p.clipped);
        in.frames.push_back({exposure, std::move(p.values), std::move(p.codes), std::move(p.clipped)});
        // Each frame gets its own copy of the dark under the same exposure. The copy is turned,
        // not the original, which would otherwise flip back and forth from frame to frame.
        if (!dark.empty()) {
            in.darks.push_back({exposure, dark, {}, {}});
            turn(in.darks.back().linear);
        }
    };
    // A bracket enters each frame with the exposure of its step; without --hdr every frame enters
    // with 1, so all count as equally exposed.
    if (options.hdr) {
        // Declared outside the try block because the controls are still needed for the bracket
        // below.
        std::unique_ptr<capture::ControlDevice> controls;
        try {
            controls = camera.session->openControls();
        } catch (const std::exception &e) {
            return fail(QStringLiteral("--hdr cannot reach the camera's controls: ") + QString::fromUtf8(e.what()));
        }
        const auto found = acquisition::findExposureControl(*controls);
        if (const auto *why = std::get_if<QString>(&found))
            return fail(QStringLiteral("--hdr: ") + *why);
        const auto control = std::get<acquisition::ExposureControl>(found);
        // The exposures are derived from the camera's current one and the limits of its control.
        const auto exposures = radiometry::bracketExposures(*options.hdr, control.current, control.minimum, control.maximum);
        const acquisition::Acquired bracket = acquisition::acquireAtExposures(*camera.session, *controls, exposures, options.frames);
        if (!bracket.error.isEmpty())
            return fail(bracket.error);
        std::vector<std::int64_t> used;
        for (const auto &step : bracket.steps) {
            used.push_back(step.exposure);
            for (const QImage &frame : step.frames)
                add(double(step.exposure), frame);
        }
        reading.exposures = joined(used);
    } else if (const auto stopped = forDistinctFrames(*camera.session, options.frames,
                                                     [&](const QImage &frame) { add(1, frame); })) {
        return fail(*stopped);
    }
    // Looked at after the capture, so that a fault noted while frames were coming in stops the
    // reading even if all of them arrived.
    if (*camera.fault)
        return fail(**camera.fault);
    // The number asked for in the options; with --hdr it is not a total over the exposures.
    reading.frames = options.frames;

    radiometry::ChainResult result;
    try {
        result = radiometry::runChain(in);
    } catch (const radiometry::RadiometryError &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    // Back to sensor order, so that index 0 is firstColumn again.
    turn(result.values);
    // A response that was passed in may still go unused by the chain; the units of the result show
    // whether it was divided by, and the note says why not. Clearing it here makes the units below
    // describe the linear signal. The pointer in the chain input is not used after this.
    if (response && result.units != radiometry::Units::RelativeIrradiance) {
        reading.response = QStringLiteral("not applied: ") + QString::fromStdString(result.note);
        response.reset();
    }
    if (response) {
        reading.units = QStringLiteral("relative irradiance (a.u.)");
        reading.unitsNote = QStringLiteral("linear, dark subtracted, divided by the instrument response, normalised to a "
                                           "maximum of 1; columns where the response is below its threshold are left out");
    } else {
        reading.units = QStringLiteral("linear");
        reading.unitsNote = QStringLiteral("linear signal, a fraction of full scale%1, dark subtracted where a dark "
                                           "applies; no instrument response applied")
                                .arg(options.hdr ? QStringLiteral(" at the first exposure") : QString());
    }
    reading.values.reserve(result.values.size());
    // A value that is not finite becomes an empty entry instead of being left out, so later
    // columns keep their index: 0.2, NaN, 0.4 gives 0.2, none, 0.4.
    for (const double v : result.values)
        reading.values.push_back(std::isfinite(v) ? std::optional(v) : std::nullopt);
    return reading;
}

} // namespace dunel::spectrum_commands
