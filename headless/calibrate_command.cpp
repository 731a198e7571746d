/*
 * Runs one calibration without a display: opens the camera, settles its format and controls,
 * averages some profiles, has a calibration proposed from them and prints the outcome as text or
 * JSON. The steps depend on their order, because format and controls must be in place before the
 * frames are grabbed, and the frame size read back afterwards sets the default columns and the key
 * for storing. Each step that fails ends the command with a message and a status. A refused
 * proposal is still printed in full before the command returns its failing status.
 */
#include "headless/calibrate_command.h"

#include "capture/capture_session.h"
#include "capture/source_choice.h"
#include "controls/control_settings.h"
#include "formats/format_caps.h"
#include "formats/format_choice.h"
#include "headless/calibrate_options.h"
#include "headless/command_runner.h"
#include "instrument/instrument_store.h"
#include "sampling/profile_sampling.h"
#include "wavelength/auto_calibration.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace dunel::profile {
namespace {

// A refusal and a camera failure end with the same status; only the refusal also leaves a report
// on standard output.
constexpr int exitRefused = exitFailure;

int fail(int code, const QString &message)
{
    sayLine(QStringLiteral("calibrate"), message);
    return code;
}

// The mean of frames profiles, each from a frame captured after the last.
std::optional<measure::Profile> averagedProfile(capture::CaptureSession &session, const ProfileRegion &region,
                                                int frames)
{
    measure::Profile sum;
    for (int i = 0; i < frames; ++i) {
        // The first round takes the frame at hand, as the caller has already waited if it changed
        // a control. Each later round waits, so that the same frame is not counted twice.
        if (i > 0)
            session.waitForFrameCapturedFromNow();
        const auto frame = session.grabFrame();
        // One missing picture gives up the whole average instead of dividing by a smaller count.
        if (frame.image.isNull())
            return std::nullopt;
        const measure::Profile one = measure::toProfile(sampleProfile(frame.image, region));
        // The number of columns is known only once the first profile arrives, so the zeros are
        // laid out then.
        if (sum.empty())
            sum.assign(one.size(), 0.0);
        for (std::size_t c = 0; c < one.size(); ++c)
            sum[c] += one[c];
    }
    // Dividing by the requested count is right because each round either added a profile or
    // returned. The option parser keeps that count at 1 or more. Three frames reading 10, 12 and
    // 14 in a column give 12.
    for (double &v : sum)
        v /= frames;
    return sum;
}

// Without a calibration the coefficients are an empty array and degree and RMS are null. Having a
// calibration and being accepted are checked separately, so a refused proposal that carries one
// shows its numbers beside the reason.
QJsonObject proposalJson(const wavelength::CalibrationProposal &p, bool saved)
{
    QJsonArray coefficients, matched;
    if (p.calibration)
        for (double c : p.calibration->coefficients)
            coefficients.append(c);
    for (const auto &m : p.matched)
        matched.append(QJsonObject{{QStringLiteral("column"), m.column},
                                   {QStringLiteral("nm"), m.nm},
                                   {QStringLiteral("residual_nm"), m.residual},
                                   {QStringLiteral("element"), m.emitter}});
    return {{QStringLiteral("lamp"), p.lamp},
            {QStringLiteral("coefficients"), coefficients},
            {QStringLiteral("degree"), p.calibration ? QJsonValue(p.calibration->degree) : QJsonValue()},
            {QStringLiteral("rms_nm"), p.calibration ? QJsonValue(p.rms) : QJsonValue()},
            {QStringLiteral("matched"), matched},
            {QStringLiteral("saved"), saved},
            {QStringLiteral("refused"), p.accepted() ? QJsonValue() : QJsonValue(p.refusal)}};
}

QString proposalText(const wavelength::CalibrationProposal &p, bool saved)
{
    QString text;
    if (p.calibration)
        text += QStringLiteral("%1 (degree %2), RMS %3 nm over %4 lines of %5\n")
                    .arg(p.calibration->formula())
                    .arg(p.calibration->degree)
                    .arg(p.rms, 0, 'f', 3)
                    .arg(p.matched.size())
                    .arg(p.lamp);
    // Positive widths align right and the negative one left, to keep the columns straight: 512.5
    // prints as 512.50 behind two spaces.
    for (const auto &m : p.matched)
        text += QStringLiteral("  column %1  %2 nm  %3  residual %4 nm\n")
                    .arg(m.column, 8, 'f', 2)
                    .arg(m.nm, 8, 'f', 3)
                    .arg(m.emitter, -6)
                    .arg(m.residual, 6, 'f', 3);
    text += p.accepted() ? (saved ? QStringLiteral("accepted, saved\n") : QStringLiteral("accepted, not saved (--save keeps it)\n"))
                         : QStringLiteral("refused: %1\n").arg(p.refusal);
    return text;
}

int calibrate(const CalibrateOptions &options)
{
    // Declared before the session, so it outlives it and the handler's reference stays valid while
    // the session is torn down. Only the first message is kept; later ones do not replace it.
    std::optional<QString> fault;
    capture::CaptureSession session(capture::SourceChoice::fromArgument(options.shared.source));
    QObject::connect(&session, &capture::CaptureSession::failed, [&fault](const QString &message) {
        if (!fault)
            fault = message;
    });
    // Opened only after the handler is connected, otherwise a failure during opening would go
    // unheard.
    session.open();
    if (!session.hasDevice() || fault || !session.isStreaming())
        return fail(exitRefused, fault.value_or(QStringLiteral("no camera streams: name one with --source")));
    const capture::FormatRequest request{options.shared.size, options.shared.pixelFormat, options.shared.rate};
    if (!request.isEmpty()) {
        const capture::FormatChoice choice = capture::chooseFormat(session.formats(), request);
        // A request that matches none of the device's formats counts as a bad option, while a
        // device that turns down a listed format counts as a failure.
        if (!choice.format)
            return fail(exitBadOption, choice.error);
        if (session.currentFormat() != choice.format && !session.applyFormat(*choice.format))
            return fail(exitRefused, QStringLiteral("the device refused the format %1").arg(capture::describeFormat(*choice.format)));
    }
    if (!options.shared.controls.empty()) {
        const auto controls = session.openControls();
        if (const auto problem = capture::applyControlSettings(*controls, options.shared.controls))
            return fail(exitBadOption, *problem);
        // The averaging grabs its first frame without waiting, so the wait for a frame taken under
        // the new settings has to happen here.
        session.waitForFrameCapturedFromNow();
    }
    const auto format = session.currentFormat();
    const QSize size = format ? QSize(format->width, format->height) : QSize();
    ProfileRegion region = options.shared.region;
    // The shared options carry a region either way, so the flags tell a range or channel the user
    // typed from a default. A frame 1280 wide gives columns 0 to 1279.
    if (!options.columnsGiven) {
        region.firstColumn = 0;
        region.lastColumn = size.width() - 1;
    }
    if (!options.channelGiven)
        region.channel = Channel::Max;
    const auto profile = averagedProfile(session, region, options.frames);
    if (!profile)
        return fail(exitRefused, QStringLiteral("no picture from the camera"));

    // The first column goes along because the profile starts there: with --columns=200-900 its
    // element 0 belongs to column 200 of the frame.
    const auto proposal = wavelength::proposeCalibration(*profile, region.firstColumn, size.width(), options.lamp);
    bool saved = false;
    if (proposal.accepted() && options.save) {
        instrument::StoredCalibration stored;
        stored.points = proposal.calibration->points;
        stored.degree = proposal.calibration->degree;
        stored.rmsNm = proposal.rms;
        for (const auto &m : proposal.matched)
            stored.matched.push_back({m.column, m.nm, m.residual, m.emitter});
        stored.provenance.made = QDateTime::currentDateTimeUtc();
        stored.provenance.madeFrom = QStringLiteral("dunel calibrate --lamp=%1").arg(proposal.lamp);
        stored.provenance.settings.region = region;
        // The frame size is part of the key, so calibrations of one device at two sizes are kept
        // apart.
        const instrument::InstrumentKey key{session.deviceName(), size};
        if (const auto problem = instrument::InstrumentStore::update(
                instrument::InstrumentStore::defaultFileName(),
                [&](instrument::InstrumentStore &store) { store.setCalibration(key, stored); }))
            return fail(exitRefused, *problem);
        // Reached only when the store reported no problem; a failed save returns earlier, without
        // printing a report.
        saved = true;
    }
    // Compact JSON ends without a newline, so one is added; the text form brings its own.
    const QByteArray out = options.json ? QJsonDocument(proposalJson(proposal, saved)).toJson(QJsonDocument::Compact) + '\n'
                                        : proposalText(proposal, saved).toUtf8();
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    // Flushed before a refusal is reported, so the report comes ahead of the reason when both
    // streams share a terminal.
    std::fflush(stdout);
    if (!proposal.accepted())
        return fail(exitRefused, QStringLiteral("refused: ") + proposal.refusal);
    return 0;
}

} // namespace

int runCalibrateCommand(int argc, char **argv)
{
    return runHeadlessCommand<CalibrateOptions>(
        argc, argv,
        {QStringLiteral("calibrate"), parseCalibrateArguments, calibrateUsage,
         [](const CalibrateOptions &options) { return options.shared.source; }, calibrate});
}

} // namespace dunel::profile
