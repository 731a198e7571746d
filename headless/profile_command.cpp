#include "headless/profile_command.h"

#include "capture/capture_session.h"
#include "capture/source_check.h"
#include "formats/format_caps.h"
#include "device/gst_runtime.h"
#include "capture/source_choice.h"
#include "handles/unique_fd.h"
#include "controls/control_settings.h"
#include "formats/format_choice.h"
#include "output/line_sink.h"
#include "output/output_file.h"
#include "headless/profile_options.h"
#include "headless/profile_stream.h"
#include "headless/stop_signals.h"
#include "measure/calibration_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace dunel::profile {
namespace {

constexpr int exitFailure = 1;
constexpr int exitBadOption = 2;

int fail(int code, const QString &message)
{
    std::fprintf(stderr, "dunel profile: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    return code;
}

std::optional<QString> selectFormat(capture::CaptureSession &session, const ProfileOptions &options)
{
    const capture::FormatRequest request{options.size, options.pixelFormat, options.rate};
    if (request.isEmpty())
        return std::nullopt;
    const capture::FormatChoice choice = capture::chooseFormat(session.formats(), request);
    if (!choice.format)
        return choice.error;
    if (session.currentFormat() != choice.format && !session.applyFormat(*choice.format))
        return QStringLiteral("the device refused the format %1").arg(capture::describeFormat(*choice.format));
    return std::nullopt;
}

int stream(const ProfileOptions &options)
{
    std::optional<QString> fault;
    capture::CaptureSession session(capture::SourceChoice::fromArgument(options.source));
    QObject::connect(&session, &capture::CaptureSession::failed, [&fault](const QString &message) {
        if (!fault)
            fault = message;
    });
    session.open();
    if (!session.hasDevice())
        return fail(exitFailure, fault.value_or(QStringLiteral(
                                     "no camera found: connect one, name it with --source=/dev/videoN, "
                                     "or use --source=test")));
    if (fault || !session.isStreaming())
        return fail(exitFailure, fault.value_or(QStringLiteral("the camera does not stream")));

    if (const auto problem = selectFormat(session, options))
        return fail(fault ? exitFailure : exitBadOption, fault.value_or(*problem));
    if (!options.controls.empty()) {
        try {
            const auto controls = session.openControls();
            if (const auto problem = capture::applyControlSettings(*controls, options.controls))
                return fail(exitBadOption, *problem);
            // Frames the camera captured before the writes are still queued;
            // the first line must already be measured with the new settings.
            session.waitForFrameCapturedFromNow();
        } catch (const std::exception &e) {
            return fail(exitFailure, QStringLiteral("cannot reach the camera's controls: ") + QString::fromUtf8(e.what()));
        }
    }

    // Before the output is opened: a refusal leaves no file behind.
    std::optional<measure::Calibration> metricsCalibration;
    if (options.metrics) {
        // The profile window keeps its calibrations per device and frame
        // size in its own settings file (ProfileWindow::defaultSettingsFile).
        QSettings windowSettings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                     + QStringLiteral("/dunel/profile-window.ini"),
                                 QSettings::IniFormat);
        const auto current = session.currentFormat();
        const QSize size = current ? QSize(current->width, current->height) : QSize();
        metricsCalibration = measure::CalibrationStore(windowSettings).load(session.deviceName(), size);
        if (!metricsCalibration)
            return fail(exitFailure, QStringLiteral("--metrics needs a wavelength calibration of \"%1\" at %2x%3; "
                                                    "make one in the profile window")
                                         .arg(session.deviceName())
                                         .arg(size.width())
                                         .arg(size.height()));
    }

    // Signals are taken first, so that a stop ends a wait for a FIFO's
    // reader too.
    StopSignals stopSignals;
    // The output file, or standard output, which is not ours to close.
    capture::UniqueFd file;
    if (!options.output.isEmpty()) {
        OpenedOutput opened = openOutput(options.output, stopSignals.wakeDescriptor());
        if (!opened.fd.isValid()) {
            if (opened.error == 0)
                return 0;
            return fail(exitFailure, QStringLiteral("cannot write %1: %2")
                                         .arg(QFile::decodeName(options.output),
                                              QString::fromLocal8Bit(std::strerror(opened.error))));
        }
        file = std::move(opened.fd);
    }
    LineSink sink(file.isValid() ? file.get() : STDOUT_FILENO, stopSignals.wakeDescriptor());
    ProfileStream::Settings settings{options.interval, options.count, options.duration, options.region, options.format};
    ProfileStream profile(session, sink, settings);
    if (metricsCalibration)
        profile.addMetrics(*metricsCalibration);
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &profile, &ProfileStream::stop);
    // Told on standard error; the stream goes on.
    QObject::connect(&session, &capture::CaptureSession::notice, [](const QString &message) {
        std::fprintf(stderr, "dunel profile: %s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
    });
    int exitCode = 0;
    bool ended = false;
    QObject::connect(&profile, &ProfileStream::finished, [&](int code, const QString &message) {
        exitCode = code;
        ended = true;
        if (!message.isEmpty())
            fail(code, message);
        QCoreApplication::exit(code);
    });

    const auto format = session.currentFormat();
    profile.start({session.deviceName(), session.devicePath(),
                   format ? capture::describeFormat(*format) : QStringLiteral("unknown"), options.region});
    // start() may have finished already (no reader, no picture, --count=1),
    // when exit() has no loop to end yet.
    if (!ended)
        QCoreApplication::exec();
    return exitCode;
}

} // namespace

int runProfileCommand(int argc, char **argv)
{
    // GStreamer takes its own options (--gst-debug=...) out of argv first.
    try {
        capture::initGStreamer(&argc, &argv);
    } catch (const std::exception &e) {
        return fail(exitFailure, QString::fromUtf8(e.what()));
    }
    QCoreApplication application(argc, argv);
    QByteArrayList arguments;
    for (int i = 2; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const ProfileCommand command = parseProfileArguments(arguments);
    switch (command.action) {
    case ProfileCommand::Action::Help:
        std::fputs(profileUsage().toLocal8Bit().constData(), stdout);
        return 0;
    case ProfileCommand::Action::Fail:
        return fail(exitBadOption, command.error);
    case ProfileCommand::Action::Run:
        break;
    }
    // A source that is not there is a bad option, told as the window tells it.
    const QByteArray &source = command.options.source;
    if (!source.isEmpty()) {
        if (const auto problem = capture::sourceProblem(source))
            return fail(exitBadOption, *problem);
    }
    // The system refusing a timer or a pipe (out of descriptors, say) is a
    // failure to report in one line like any other, not an abort.
    try {
        return stream(command.options);
    } catch (const std::exception &e) {
        return fail(exitFailure, QString::fromUtf8(e.what()));
    }
}

} // namespace dunel::profile
