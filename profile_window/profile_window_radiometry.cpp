// The profile window's radiometry: the unit it measures in (counts, linear,
// relative irradiance), the tone curve, exposure bracketing through the
// camera's exposure control, and the measurements of the instrument's
// response and tone curve, stored in the instrument store.

#include "profile_window/profile_window.h"

#include "acquisition/exposure_acquisition.h"
#include "acquisition/tone_curve_sweep.h"
#include "capture/capture_session.h"
#include "controls/control_device.h"
#include "controls/exposure_and_gain.h"
#include "device/capture_error.h"
#include "instrument/instrument_store.h"
#include "instrument/shared_store.h"
#include "output/profile_lines.h"
#include "profile_window/radiometry_panel.h"
#include "profile_window/tone_curve_dialog.h"
#include "radiometry/lamp_spectrum.h"
#include "radiometry/linear_profile.h"
#include "radiometry/radiometry_error.h"
#include "radiometry/stored_json.h"

#include <QApplication>

#include <algorithm>
#include <exception>

namespace dunel::profile_window {
namespace {

using radiometry::Units;

// A tone-curve sweep: exposures over the control's range, frames at each.
// Near black a code is read through noise of a fifth of the signal: the
// median of 16 frames of a band of a few tens of rows puts it within 1 %.
constexpr int sweepSteps = 41, sweepFramesEach = 16;

// The column order's wavelengths, rising (the response's axis), and
// whether the region runs the other way.
struct RisingAxis {
    std::vector<double> nm;
    // True when the keys fall from first to last. Values in column order must then be reversed as
    // well before they are paired with nm.
    bool reversed = false;
};

RisingAxis risingAxis(const std::vector<double> &keys)
{
    // Comparing the two ends is enough for keys that run one way throughout. Keys 700, 650, 600
    // give nm 600, 650, 700 with reversed set; a single key or none counts as rising.
    RisingAxis axis{keys, keys.size() > 1 && keys.front() > keys.back()};
    if (axis.reversed)
        std::reverse(axis.nm.begin(), axis.nm.end());
    return axis;
}

} // namespace

void ProfileWindow::radiometryEdited()
{
    // The order matters for the last two steps: updateRadiometry gives the model its new unit
    // before the captures are shown and a redraw is scheduled.
    saveSettings();
    updateRadiometry();
    showCaptures();
    scheduleRefresh();
}

// Opens the store file afresh at each call, so an entry written a moment ago is found. A store
// that cannot be opened gives the same empty answer as a missing entry; updateRadiometry opens it
// once more when it needs the reason.
std::optional<instrument::StoredObject> ProfileWindow::storedRadiometry(instrument::EntryKind kind) const
{
    const auto opened = instrument::InstrumentStore::open(settings_.storeFile());
    if (!opened.store)
        return std::nullopt;
    // Entries are looked up by device and frame size together, so a curve measured at one frame
    // size is not the answer for another.
    const instrument::InstrumentKey key{calibratedDevice_, model_.frameSize()};
    return kind == instrument::EntryKind::ToneCurve ? opened.store->toneCurve(key) : opened.store->response(key);
}

// Returns the reason why bracketing cannot be used, or an empty text when it can. It finds out by
// opening the controls and looking for an exposure control, not from a remembered state.
QString ProfileWindow::hdrUnavailable() const
{
    capture::CaptureSession *session = source_->session();
    if (!session)
        return QStringLiteral("HDR and the tone-curve sweep need the camera's own stream");
    try {
        const auto controls = source_->openControls();
        if (!controls)
            return QStringLiteral("the camera's controls cannot be reached");
        // The result holds either the control or a text saying why there is none, and that text is
        // passed on as it is.
        const auto found = acquisition::findExposureControl(*controls);
        if (const auto *why = std::get_if<QString>(&found))
            return *why;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Brings the model's unit into line with the panel and the store. It settles the tone curve, works
// out whether irradiance is possible, tells the panel what is available, and only then reads the
// unit to use. It runs after an edit in the panel and again after a response or a curve has been
// stored.
void ProfileWindow::updateRadiometry()
{
    UnitsChoice choice;
    choice.curve = radiometryPanel_->chosenCurve();
    responseMade_.clear();

    // The measured curve, when one is stored for this camera at this size.
    QString noMeasured = QStringLiteral("no measured tone curve is stored for this camera at this frame size: "
                                        "Measure tone curve…");
    if (const auto stored = storedRadiometry(instrument::EntryKind::ToneCurve)) {
        try {
            // The stored curve is parsed even when another one is chosen, because the panel has to
            // know whether the measured one can be offered.
            const radiometry::ToneCurve measured = radiometry::toneCurveFromJson(stored->data);
            noMeasured.clear();
            if (radiometryPanel_->curveChoice() == RadiometryPanel::CurveChoice::Measured)
                choice.curve = measured;
        } catch (const radiometry::RadiometryError &e) {
            noMeasured = QStringLiteral("the stored tone curve cannot be used: ") + QString::fromUtf8(e.what());
        }
    }
    radiometryPanel_->setMeasuredCurveAvailable(noMeasured);
    // The panel is asked again once the availability is set, so that choice follows what it says
    // now. With Measured chosen, the curve read above stays.
    if (radiometryPanel_->curveChoice() != RadiometryPanel::CurveChoice::Measured)
        choice.curve = radiometryPanel_->chosenCurve();

    // Irradiance: a calibration and a response that applies to it.
    QString noIrradiance;
    std::optional<radiometry::InstrumentResponse> response;
    const instrument::CurrentSettings now = currentSettings();
    // The first condition that fails supplies the reason. When a response is read and fits the
    // axis, noIrradiance stays empty, and that is what marks irradiance as available.
    if (!model_.calibration()) {
        noIrradiance = QStringLiteral("relative irradiance needs a wavelength calibration");
    } else if (model_.traceCount() > 1) {
        noIrradiance = QStringLiteral("relative irradiance is measured on one channel: each sees the light through "
                                      "its own dye");
    } else if (const auto stored = storedRadiometry(instrument::EntryKind::Response)) {
        const auto applies = instrument::checkEntry(instrument::EntryKind::Response, now.key, stored->provenance, now);
        if (!applies.applies) {
            noIrradiance = QStringLiteral("the stored response is not applied: ") + applies.reason;
        } else {
            try {
                response = radiometry::responseFromJson(stored->data);
                // The wavelengths are compared in rising order, the order in which
                // collectResponseFrame has the response measured, so a region running from long to
                // short wavelengths can still match.
                const std::string why = radiometry::responseMismatch(*response, risingAxis(model_.keys()).nm);
                if (!why.empty()) {
                    noIrradiance = QStringLiteral("the stored response is not applied: ") + QString::fromStdString(why);
                    // Without this the mismatched response would still reach choice.response below
                    // if the panel's unit is irradiance.
                    response.reset();
                } else {
                    // This text serves twice: for the panel's state line below and for the
                    // response line that radiometryMetadata writes into exports.
                    responseMade_ = QStringLiteral("%1, %2 frames, made %3 (%4)")
                                        .arg(QString::fromStdString(response->lamp))
                                        .arg(response->frames)
                                        .arg(stored->provenance.made.toUTC().toString(Qt::ISODate),
                                             instrument::ageText(stored->provenance.made, QDateTime::currentDateTimeUtc()));
                    for (const QString &warning : applies.warnings)
                        responseMade_ += QStringLiteral("; ") + warning;
                }
            } catch (const radiometry::RadiometryError &e) {
                noIrradiance = QStringLiteral("the stored response cannot be used: ") + QString::fromUtf8(e.what());
            }
        }
    } else {
        // No entry was found under this key. The store is opened again to tell a file that cannot
        // be opened from one whose entries do not apply now; if neither gives a reason, the text
        // says how to get a response.
        const auto opened = instrument::InstrumentStore::open(settings_.storeFile());
        const auto other = opened.store ? instrument::whyNoneApplies(*opened.store, instrument::EntryKind::Response, now)
                                        : std::optional(opened.error);
        noIrradiance = other.value_or(QStringLiteral("no instrument response is stored for this camera: "
                                                     "Measure response with a lamp of known spectrum"));
    }
    radiometryPanel_->setUnitsAvailable(Units::RelativeIrradiance, noIrradiance);
    radiometryPanel_->setHdrAvailable(hdrUnavailable());
    // An exposure bracket is merged in linear units.
    if (radiometryPanel_->hdr() && radiometryPanel_->units() == Units::Counts)
        radiometryPanel_->setUnits(Units::Linear);

    // Read only at this point because the HDR rule above can have changed the unit from counts to
    // linear.
    choice.units = radiometryPanel_->units();
    // In any other unit responseMade_ is cleared, so that neither the panel nor an export names a
    // response that was not used.
    if (choice.units == Units::RelativeIrradiance)
        choice.response = response;
    else
        responseMade_.clear();
    model_.setUnits(choice);
    plot_->followData();
    // The reason why irradiance is missing is held back while a response capture runs, so it does
    // not overwrite the capture's progress text.
    if (choice.units == Units::RelativeIrradiance || noIrradiance.isEmpty())
        radiometryPanel_->showState(responseMade_.isEmpty() ? QString() : QStringLiteral("Response: ") + responseMade_);
    else if (!responseCapture_)
        radiometryPanel_->showState(QStringLiteral("Irradiance: ") + noIrradiance);
}

// Takes one tick over for HDR. True means the model has been given its sample here, merged or
// plain; false means nothing was done and the frame is still the caller's to handle.
bool ProfileWindow::takeBracket(const QImage &frame, const QDateTime &time)
{
    // takingBracket_ stops a call that comes in while the exposures are being taken from starting
    // a second bracket inside the first.
    if (!radiometryPanel_->hdr() || model_.units().units == Units::Counts || takingBracket_)
        return false;
    capture::CaptureSession *session = source_->session();
    if (!session)
        return false;
    takingBracket_ = true;
    QString why;
    try {
        const auto controls = source_->openControls();
        const auto found = acquisition::findExposureControl(*controls);
        if (const auto *none = std::get_if<QString>(&found)) {
            why = *none;
        } else {
            const auto &control = std::get<acquisition::ExposureControl>(found);
            // The lower bound handed on is at least 1 even when the control's range starts at 0,
            // since each exposure is later given to the merge along with its profile.
            const auto exposures = radiometry::bracketExposures(radiometryPanel_->bracket(), control.current,
                                                                std::max<std::int64_t>(control.minimum, 1), control.maximum);
            // One frame is taken at each exposure. The steps are used only when the error text is
            // empty.
            const acquisition::Acquired acquired = acquisition::acquireAtExposures(*session, *controls, exposures, 1);
            why = acquired.error;
            if (why.isEmpty()) {
                std::vector<measure::Profile> traces;
                for (int t = 0; t < model_.traceCount(); ++t) {
                    profile::ProfileRegion region = model_.region();
                    // Only the channel differs between the traces, so a single bracket of frames
                    // serves all of them.
                    region.channel = model_.traceChannel(t);
                    std::vector<radiometry::ExposedProfile> exposed;
                    for (const auto &step : acquired.steps) {
                        const radiometry::LinearProfile p = radiometry::sampleLinear(step.frames.front(), region,
                                                                                     model_.units().curve);
                        exposed.push_back({double(step.exposure), p.values, p.codes, p.clipped});
                    }
                    traces.push_back(radiometry::mergeExposures(exposed, model_.units().curve));
                }
                hdrExposures_.clear();
                for (const auto &step : acquired.steps)
                    hdrExposures_ << QString::number(step.exposure);
                // Clipped even at the shortest exposure is what the merge
                // could not recover: that frame is the one held and marked.
                model_.addSampled(acquired.steps.front().frames.front(), traces, time);
            }
        }
    } catch (const std::exception &e) {
        why = QString::fromUtf8(e.what());
    }
    takingBracket_ = false;
    // After any failure the tick still counts: the plain frame goes to the model in place of the
    // merged one, and the panel says why.
    if (!why.isEmpty()) {
        radiometryPanel_->showState(QStringLiteral("HDR: ") + why);
        model_.add(frame, time);
    }
    return true;
}

// Checks what the measurement needs and sets up the accumulator; the averaging happens in
// collectResponseFrame as frames come in. Starting again replaces a capture that is still running,
// along with its sum.
void ProfileWindow::startResponseCapture()
{
    // The reason goes both to the panel and out through failed. As the lambda returns void, each
    // check can report and leave in one return statement.
    const auto refuse = [this](const QString &why) {
        radiometryPanel_->showState(QStringLiteral("Response: ") + why);
        emit failed(QStringLiteral("Cannot measure the instrument response: ") + why);
    };
    if (model_.frameSize().isEmpty())
        return refuse(QStringLiteral("no frame has come yet"));
    if (!model_.calibration())
        return refuse(QStringLiteral("it needs a wavelength calibration (Measure → Calibrate wavelength…)"));
    if (model_.traceCount() > 1)
        return refuse(QStringLiteral("choose one channel: each sees the light through its own dye"));
    // Built aside and moved into responseCapture_ last, so a lamp spectrum that cannot be read
    // leaves a running capture as it was.
    auto capture = std::make_unique<ResponseFrames>();
    try {
        capture->lamp = radiometry::lampSpectrum(radiometryPanel_->lamp().toStdString());
    } catch (const radiometry::RadiometryError &e) {
        return refuse(QString::fromUtf8(e.what()));
    }
    capture->lampName = radiometryPanel_->lamp();
    capture->wanted = radiometryPanel_->responseFrames();
    responseCapture_ = std::move(capture);
    radiometryPanel_->showState(QStringLiteral("Response: collecting 0 of %1 frames…").arg(responseCapture_->wanted));
}

// Adds one frame to the running sum and, on the last wanted frame, turns the mean into a response
// and stores it. Without a capture it does nothing.
void ProfileWindow::collectResponseFrame(const QImage &frame)
{
    if (!responseCapture_)
        return;
    ResponseFrames &capture = *responseCapture_;
    // The frame goes through the tone curve whatever unit the window shows, because the response
    // is worked out from linear values, and averaged codes would not be proportional to the light.
    measure::Profile linear = radiometry::sampleLinear(frame, model_.region(), model_.units().curve).values;
    // The held dark, in the window's unit: codes near black are on the
    // curve's first slope, so their mean made linear is the linear mean.
    const measure::MeasuredProfile &held = model_.measured(0);
    // A dark of another length, an empty one included, is not subtracted. Only in counts does the
    // held dark need the curve; in the other units it is linear already.
    if (model_.processing().subtractDark && held.dark.size() == linear.size())
        for (std::size_t i = 0; i < linear.size(); ++i)
            linear[i] -= model_.units().units == Units::Counts ? model_.units().curve.linearise(held.dark[i]) : held.dark[i];
    if (capture.sum.size() != linear.size())
        capture.sum.assign(linear.size(), 0);
    for (std::size_t i = 0; i < linear.size(); ++i)
        capture.sum[i] += linear[i];
    // With 10 frames wanted, the ninth returns here and the tenth goes on to the evaluation.
    if (++capture.collected < capture.wanted) {
        radiometryPanel_->showState(
            QStringLiteral("Response: collecting %1 of %2 frames…").arg(capture.collected).arg(capture.wanted));
        return;
    }
    // Moving the capture out empties responseCapture_ at once, so the capture ends here whether or
    // not the storing succeeds, and updateRadiometry below sees none running.
    const std::unique_ptr<ResponseFrames> done = std::move(responseCapture_);
    const RisingAxis axis = risingAxis(model_.keys());
    measure::Profile mean = done->sum;
    for (double &v : mean)
        v /= done->collected;
    // The sum was built in column order, so it is turned round exactly when the axis was, and
    // mean[i] belongs to axis.nm[i] again.
    if (axis.reversed)
        std::reverse(mean.begin(), mean.end());
    QString why;
    try {
        const radiometry::InstrumentResponse response = radiometry::measureResponse(
            axis.nm, mean, done->lamp, done->lampName.toStdString(), done->collected);
        // Exposure, gain and region are stored with the response. updateRadiometry later gives
        // this provenance to checkEntry, beside the settings of that moment, to decide whether the
        // response applies.
        const instrument::CurrentSettings now = currentSettings();
        instrument::Provenance made{QDateTime::currentDateTimeUtc(),
                                    QStringLiteral("profile window, lamp %1, %2 frames").arg(done->lampName).arg(done->collected),
                                    {now.exposure, now.gain, model_.region()}};
        const instrument::InstrumentKey key{calibratedDevice_, model_.frameSize()};
        if (const auto problem = instrument::InstrumentStore::update(settings_.storeFile(), [&](instrument::InstrumentStore &store) {
                store.setResponse(key, {radiometry::responseToJson(response), made});
            }))
            why = *problem;
    } catch (const radiometry::RadiometryError &e) {
        why = QString::fromUtf8(e.what());
    }
    if (!why.isEmpty()) {
        radiometryPanel_->showState(QStringLiteral("Response: ") + why);
        emit failed(QStringLiteral("Cannot measure the instrument response: ") + why);
        return;
    }
    updateRadiometry();
    // Shown last, because updateRadiometry writes a state text of its own that would replace this
    // one.
    radiometryPanel_->showState(QStringLiteral("Response stored (%1, %2 frames)").arg(done->lampName).arg(done->collected));
}

// Runs the whole sweep before returning, under a wait cursor. A returned text is a failure; an
// empty result means the curve was stored, or that the user turned it down in the dialog. With
// askToStore false it is stored without asking.
std::optional<QString> ProfileWindow::measureToneCurve(bool askToStore)
{
    capture::CaptureSession *session = source_->session();
    // Without a session hdrUnavailable stops at its first test, so its text is the right message
    // here too.
    if (!session)
        return hdrUnavailable();
    if (model_.frameSize().isEmpty())
        return QStringLiteral("no frame has come yet");
    std::variant<acquisition::MeasuredToneCurve, QString> swept;
    try {
        const auto controls = source_->openControls();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        swept = acquisition::sweepToneCurve(*session, *controls, model_.region(), sweepSteps, sweepFramesEach);
        QApplication::restoreOverrideCursor();
    } catch (const std::exception &e) {
        // Needed on this path as well: an exception from the sweep would otherwise leave the wait
        // cursor over the whole application.
        QApplication::restoreOverrideCursor();
        swept = QString::fromUtf8(e.what());
    }
    if (const auto *why = std::get_if<QString>(&swept)) {
        radiometryPanel_->showState(QStringLiteral("Tone curve: ") + *why);
        return *why;
    }
    const auto &measured = std::get<acquisition::MeasuredToneCurve>(swept);
    if (askToStore) {
        ToneCurveDialog dialog(measured, this);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
    }
    const instrument::CurrentSettings now = currentSettings();
    const instrument::Provenance made{
        QDateTime::currentDateTimeUtc(),
        QStringLiteral("profile window, exposure sweep of %1 steps at column %2").arg(measured.sweep.size()).arg(measured.place.column),
        {now.exposure, now.gain, model_.region()}};
    // The same key that storedRadiometry builds, so the updateRadiometry call below can find the
    // new curve.
    const instrument::InstrumentKey key{calibratedDevice_, model_.frameSize()};
    if (const auto problem = instrument::InstrumentStore::update(settings_.storeFile(), [&](instrument::InstrumentStore &store) {
            store.setToneCurve(key, {radiometry::toneCurveToJson(measured.curve), made});
        })) {
        radiometryPanel_->showState(QStringLiteral("Tone curve: ") + *problem);
        return *problem;
    }
    // Makes the new curve available in the panel, and puts it to use at once if the panel is set
    // to the measured curve.
    updateRadiometry();
    radiometryPanel_->showState(QStringLiteral("Tone curve stored. ") + ToneCurveDialog::linearityText(measured.linearity));
    return std::nullopt;
}

std::string ProfileWindow::radiometryMetadata() const
{
    std::string out;
    if (model_.units().units == Units::Counts)
        return out;
    // The switch is tested as well as the list, since the list only records a bracket and does not
    // say whether HDR is still on. Exposures 100, 200 and 400 are written as "100 200 400".
    if (radiometryPanel_->hdr() && !hdrExposures_.isEmpty())
        out += profile::csvMetadataLine("hdr_exposures", hdrExposures_.join(QLatin1Char(' ')));
    if (model_.units().units == Units::RelativeIrradiance && !responseMade_.isEmpty())
        out += profile::csvMetadataLine("response", responseMade_);
    return out;
}

} // namespace dunel::profile_window
