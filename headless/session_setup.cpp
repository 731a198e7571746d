/*
 * Brings a camera session into the state the options ask for before anything is measured.
 * setUpSession() opens the device, then selects the format, then applies the preset and the single
 * controls, and finally waits for a frame captured after those writes. It stops at the first
 * problem, and the result separates a bad option from a camera or store fault by its exit code.
 * Messages the session emits meanwhile are collected and preferred over the general texts.
 */
#include "headless/session_setup.h"

#include "capture/capture_session.h"
#include "controls/control_presets.h"
#include "controls/control_settings.h"
#include "formats/format_caps.h"
#include "formats/format_choice.h"
#include "headless/exit_status.h"
#include "presets/stored_presets.h"

#include <exception>

namespace dunel::profile {
namespace {

// Returns nothing on success, and also when no size, pixel format or rate was asked for, in which
// case the device keeps its format.
std::optional<QString> selectFormat(capture::CaptureSession &session, const ProfileOptions &options)
{
    const capture::FormatRequest request{options.size, options.pixelFormat, options.rate};
    if (request.isEmpty())
        return std::nullopt;
    const capture::FormatChoice choice = capture::chooseFormat(session.formats(), request);
    if (!choice.format) {
        // Formats the session holds back are added to the error, since the one asked for may be
        // among them.
        const QString withheld = session.formatsWithheld();
        return withheld.isEmpty() ? choice.error : choice.error + QStringLiteral("; ") + withheld;
    }
    // The device is asked only if the choice differs from its current format.
    if (session.currentFormat() != choice.format && !session.applyFormat(*choice.format))
        return QStringLiteral("the device refused the format %1").arg(capture::describeFormat(*choice.format));
    return std::nullopt;
}

// The preset's controls, in an order that respects inactive controls. An
// unknown name is a bad option; a store that cannot be read, a fault.
std::optional<SetupFailure> applyPreset(capture::CaptureSession &session, capture::ControlDevice &controls,
                                        const QString &name)
{
    presets::StoredPresets shelf(session.deviceName());
    const auto preset = shelf.preset(name);
    // Has to come before the next test: with an unreadable store the name may well exist, so the
    // user should hear of the store and not of a wrong name.
    if (!preset && !shelf.storeProblem().isEmpty())
        return SetupFailure{exitFailure, shelf.storeProblem()};
    if (!preset) {
        const QStringList names = shelf.names();
        return SetupFailure{exitBadOption,
                            QStringLiteral("--preset=%1: \"%2\" has no preset of that name (%3)")
                                .arg(name, session.deviceName(),
                                     names.isEmpty() ? QStringLiteral("it has none")
                                                     : QStringLiteral("it has ") + names.join(QStringLiteral(", ")))};
    }
    const auto applied = capture::applyControlSettingsAsPreset(controls, presets::fromStored(preset->controls));
    // One refused control is enough to fail the preset, and the message lists those refused.
    if (!applied.refused.isEmpty())
        return SetupFailure{exitBadOption, QStringLiteral("--preset=%1: not in force: %2")
                                               .arg(name, applied.refused.join(QStringLiteral(", ")))};
    return std::nullopt;
}

} // namespace

std::optional<SetupFailure> setUpSession(capture::CaptureSession &session, const ProfileOptions &options)
{
    std::optional<QString> fault;
    const auto connection = QObject::connect(&session, &capture::CaptureSession::failed, [&fault](const QString &message) {
        // The first message is kept, as later ones are often only consequences of it.
        if (!fault)
            fault = message;
    });
    // Called on the spot, so that each early return inside still reaches the disconnect below.
    const auto result = [&]() -> std::optional<SetupFailure> {
        session.open();
        if (!session.hasDevice())
            return SetupFailure{exitFailure, fault.value_or(QStringLiteral(
                                                 "no camera found: connect one, name it with --source=/dev/videoN, "
                                                 "or use --source=test"))};
        // A fault counts even if the session claims to stream, and its own message is used when
        // there is one.
        if (fault || !session.isStreaming())
            return SetupFailure{exitFailure, fault.value_or(QStringLiteral("the camera does not stream"))};
        // If the camera failed during the format change, the option is not to blame, so the exit
        // code becomes exitFailure and the camera's message replaces the format problem.
        if (const auto problem = selectFormat(session, options))
            return SetupFailure{fault ? exitFailure : exitBadOption, fault.value_or(*problem)};
        // Without control writes there are no old-setting frames to wait out, so setup ends here.
        if (options.controls.empty() && options.preset.isEmpty())
            return std::nullopt;
        try {
            const auto controls = session.openControls();
            // The preset goes first so that single controls override it: if the preset sets a
            // control to 10 and the options set it to 20, the 20 is written last.
            if (!options.preset.isEmpty())
                if (auto failure = applyPreset(session, *controls, options.preset))
                    return failure;
            if (const auto problem = capture::applyControlSettings(*controls, options.controls))
                return SetupFailure{exitBadOption, *problem};
            // Frames the camera captured before the writes are still queued;
            // the first measurement must already see the new settings, so a
            // camera that sends none after them is a fault, not a line of
            // old values.
            if (!session.waitForFrameCapturedFromNow())
                return SetupFailure{exitFailure, fault.value_or(QStringLiteral(
                                                     "the camera sent no frame after its controls were set"))};
        } catch (const std::exception &e) {
            // Also reached when a control write or the wait throws, not just when opening the
            // controls does.
            return SetupFailure{exitFailure,
                                QStringLiteral("cannot reach the camera's controls: ") + QString::fromUtf8(e.what())};
        }
        return std::nullopt;
    }();
    // The handler refers to the local fault, so it must be gone before this function returns; a
    // later signal would otherwise write to a dead variable.
    QObject::disconnect(connection);
    return result;
}

// Reads the session as it is now, so call it after setUpSession() to have the header name the
// format that was selected.
StreamDescription streamDescription(capture::CaptureSession &session, const ProfileRegion &region)
{
    const auto format = session.currentFormat();
    return {session.deviceName(), session.devicePath(),
            format ? capture::describeFormat(*format) : QStringLiteral("unknown"), region};
}

} // namespace dunel::profile
