/*
 * Reads a region of the camera picture as linear or corrected values, one set per output line.
 * prepare() gathers what stays fixed for the whole run, namely curve, wavelengths, dark, response
 * and exposures, and collects the header's metadata on the way. read() then samples the newest
 * frame or a fresh exposure bracket, passes it through the radiometric chain and returns one
 * optional value per column. The session given to prepare() is kept as a pointer and must outlive
 * the reading.
 */
#include "headless/radiometric_reading.h"

#include "acquisition/exposure_acquisition.h"
#include "capture/capture_session.h"
#include "headless/exit_status.h"
#include "headless/radiometric_inputs.h"
#include "instrument/applicability.h"
#include "instrument/shared_store.h"
#include "radiometry/linear_profile.h"
#include "radiometry/radiometric_chain.h"
#include "radiometry/radiometry_error.h"
#include "radiometry/stored_json.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace dunel::profile {
namespace {

SetupFailure failure(const QString &message)
{
    return {exitFailure, message};
}

QString joined(const std::vector<std::int64_t> &values)
{
    QStringList parts;
    for (const auto v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(','));
}

} // namespace

// Defined here because the header only forward-declares ControlDevice, and destroying the
// unique_ptr to it needs the complete type.
RadiometricReading::~RadiometricReading() = default;

std::variant<std::unique_ptr<RadiometricReading>, SetupFailure>
RadiometricReading::prepare(capture::CaptureSession &session, const ProfileOptions &options)
{
    const RadiometricOptions &wanted = options.radiometric;
    // The constructor is private, so std::make_unique cannot call it.
    std::unique_ptr<RadiometricReading> reading(new RadiometricReading);
    reading->session_ = &session;
    reading->region_ = options.region;
    reading->corrected_ = wanted.corrected;

    const auto format = session.currentFormat();
    const instrument::CurrentSettings now{{session.deviceName(), format ? QSize(format->width, format->height) : QSize()},
                                          std::nullopt, std::nullopt, options.region};
    QString notice;
    const auto opened = instrument::openInstrumentStore(instrument::InstrumentStore::defaultFileName(),
                                                        instrument::oldWindowSettingsFile(), &notice);
    // Only a correction depends on the store. Without it the plain linear reading goes on with the
    // chosen or assumed curve and no wavelengths.
    if (!opened.store && wanted.corrected)
        return failure(opened.error);
    const instrument::InstrumentStore *store = opened.store ? &*opened.store : nullptr;

    // The tone curve: chosen, stored, or assumed.
    const auto chosen = chooseToneCurve(wanted.toneCurve, store, now.key);
    if (const auto *why = std::get_if<QString>(&chosen))
        return failure(*why);
    reading->curve_ = std::get<ChosenToneCurve>(chosen).curve;
    reading->metadata_.emplace_back("tone_curve", std::get<ChosenToneCurve>(chosen).description);

    // The calibration gives every column its wavelength.
    std::optional<measure::Calibration> calibration;
    // A stored calibration that cannot be fitted stops only --corrected; otherwise the wavelengths
    // stay empty.
    if (const auto stored = store ? store->calibration(now.key) : std::nullopt) {
        QString refused;
        calibration = instrument::fittedCalibration(*stored, now.key, &refused);
        if (!calibration && wanted.corrected)
            return failure(refused);
    }
    if (calibration)
        for (int column = options.region.firstColumn; column <= options.region.lastColumn; ++column)
            reading->wavelengths_.push_back(calibration->wavelengthAt(column));
    // The chain divides on a rising axis; a spectrum that runs the other way
    // across the sensor is turned for it and back.
    reading->reversed_ = reading->wavelengths_.size() > 1 && reading->wavelengths_.front() > reading->wavelengths_.back();
    // Wavelengths of 700, 550 and 400 across the columns become 400, 550 and 700 here, while
    // wavelengths_ keeps the column order that callers see. Only the two ends are compared, which
    // relies on the wavelengths running in one direction.
    reading->risingAxis_ = reading->wavelengths_;
    if (reading->reversed_)
        std::reverse(reading->risingAxis_.begin(), reading->risingAxis_.end());

    if (wanted.corrected) {
        if (!calibration)
            return failure(QStringLiteral("--corrected needs a wavelength calibration of \"%1\" at %2x%3; make one in the "
                                          "profile window")
                               .arg(now.key.device)
                               .arg(now.key.frameSize.width())
                               .arg(now.key.frameSize.height()));
        // store cannot be null here, since a missing store with --corrected has already returned.
        // The rising axis must be ready as well, because the response is checked against it.
        auto found = storedResponse(*store, now, reading->risingAxis_);
        if (const auto *why = std::get_if<QString>(&found))
            return failure(QStringLiteral("--corrected: ") + *why);
        auto &applicable = std::get<ApplicableResponse>(found);
        reading->response_ = std::move(applicable.response);
        QString made = QString::fromStdString(reading->response_->lamp);
        for (const QString &warning : applicable.warnings)
            made += QStringLiteral("; ") + warning;
        reading->metadata_.emplace_back("response", made);

        // Unlike the response, the dark is optional: if it is missing or does not fit, the reading
        // goes on without it and the metadata says why.
        if (const auto dark = store->dark(now.key)) {
            const auto darkApplies = instrument::checkEntry(instrument::EntryKind::Dark, now.key, dark->provenance, now);
            if (darkApplies.applies) {
                reading->dark_ = linearDark(*dark, options.region, reading->curve_);
                reading->metadata_.emplace_back("dark", QStringLiteral("stored (%1 frames)").arg(dark->frames));
            } else {
                reading->metadata_.emplace_back("dark", QStringLiteral("none: ") + darkApplies.reason);
            }
        } else {
            reading->metadata_.emplace_back("dark", QStringLiteral("none stored"));
        }
    }

    if (wanted.hdr) {
        try {
            // Kept open in the object because read() sets the exposures anew for each line.
            reading->controls_ = session.openControls();
        } catch (const std::exception &e) {
            return failure(QStringLiteral("--hdr cannot reach the camera's controls: ") + QString::fromUtf8(e.what()));
        }
        const auto found = acquisition::findExposureControl(*reading->controls_);
        if (const auto *why = std::get_if<QString>(&found))
            return failure(QStringLiteral("--hdr: ") + *why);
        const auto control = std::get<acquisition::ExposureControl>(found);
        // The bracket is worked out once from the exposure in force now and the control's limits,
        // so each line uses the same exposures.
        reading->exposures_ = radiometry::bracketExposures(*wanted.hdr, control.current, control.minimum, control.maximum);
        reading->metadata_.emplace_back("exposures", joined(reading->exposures_));
    }
    // The units are put in front so that they lead the metadata, although the other entries were
    // collected first.
    reading->metadata_.insert(reading->metadata_.begin(),
                              {"units", wanted.corrected ? QStringLiteral("relative irradiance")
                                                         : QStringLiteral("linear (fraction of full scale%1)")
                                                               .arg(wanted.hdr ? QStringLiteral(" at the first exposure")
                                                                               : QString())});
    if (!notice.isEmpty())
        reading->metadata_.emplace_back("store", notice);
    return reading;
}

// Samples and linearises the frames, turns the columns to a rising axis if needed, runs the chain
// and turns the result back. With a bracket the picture passed in is not used.
std::variant<RadiometricReading::Values, QString> RadiometricReading::read(const QImage &newest)
{
    radiometry::ChainInput in;
    in.curve = curve_;
    // Adds a frame under its exposure and, if there is a dark, an entry with the same exposure and
    // the stored values. Without a dark the list stays empty.
    const auto add = [&](double exposure, const QImage &frame) {
        const radiometry::LinearProfile p = radiometry::sampleLinear(frame, region_, curve_);
        in.frames.push_back({exposure, p.values, p.codes, p.clipped});
        if (!dark_.empty())
            in.darks.push_back({exposure, dark_, {}, {}});
    };
    if (exposures_.empty()) {
        // A single frame has nothing to be scaled against, so its exposure is simply 1.
        add(1, newest);
    } else {
        const acquisition::Acquired bracket = acquisition::acquireAtExposures(*session_, *controls_, exposures_, 1);
        if (!bracket.error.isEmpty())
            return bracket.error;
        // One frame per exposure was asked for, hence front().
        for (const auto &step : bracket.steps)
            add(double(step.exposure), step.frames.front());
    }
    if (response_) {
        // Points into this object, which outlives the local input, so the response is not copied
        // for each line.
        in.response = &*response_;
        in.wavelengthsNm = risingAxis_;
    }
    const auto turn = [this](auto &columns) {
        if (reversed_)
            std::reverse(columns.begin(), columns.end());
    };
    // All per-column lists have to be turned together, the darks included, or a column would be
    // combined with the dark or clipping flag of its mirror image.
    for (auto &f : in.frames) {
        turn(f.linear);
        turn(f.codes);
        turn(f.clipped);
    }
    for (auto &d : in.darks)
        turn(d.linear);
    radiometry::ChainResult result;
    try {
        result = radiometry::runChain(in);
    } catch (const radiometry::RadiometryError &e) {
        return QString::fromUtf8(e.what());
    }
    // Back to column order, so that the values line up with wavelengthsNm() again.
    turn(result.values);
    // The header already promises relative irradiance, so a result in other units ends with the
    // chain's note instead of being written under the wrong heading.
    if (corrected_ && result.units != radiometry::Units::RelativeIrradiance)
        return QString::fromStdString(result.note);
    Values values;
    values.reserve(result.values.size());
    // NaN and infinity become empty entries: 0.5, NaN, 0.2 gives 0.5, nothing, 0.2. The number of
    // columns stays the same.
    for (const double v : result.values)
        values.push_back(std::isfinite(v) ? std::optional(v) : std::nullopt);
    return values;
}

} // namespace dunel::profile
