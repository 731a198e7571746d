/*
 * Runs at most one profile stream at a time and carries out start, stop, interval and control
 * commands on it. stream_ alone says whether one runs: start() fills it, stop() and ended() empty
 * it, and status() reports it. The commands return an empty string on success and a one-text
 * reason otherwise.
 */
#include "serve/headless_stream_control.h"

#include "capture/capture_session.h"
#include "controls/control_settings.h"
#include "headless/session_setup.h"
#include "headless/stream_setup.h"
#include "serve/live_feed.h"

#include <exception>

namespace dunel::serve {

HeadlessStreamControl::HeadlessStreamControl(capture::CaptureSession &session, profile::StreamSetup &setup,
                                             LiveFeed &feed, QObject *parent)
    : QObject(parent)
    , session_(session)
    , setup_(setup)
    , feed_(feed)
    , interval_(setup.options().interval)
{
}

HeadlessStreamControl::~HeadlessStreamControl()
{
    // Deleted while this object is still whole; QObject's own clean-up of children would come only
    // after the members are destroyed.
    delete stream_;
}

QJsonObject HeadlessStreamControl::status() const
{
    const profile::StreamDescription description = setup_.description();
    return {
        {QStringLiteral("program"), QStringLiteral("dunel")},
        {QStringLiteral("version"), profile::programVersion()},
        {QStringLiteral("device"), description.deviceName},
        {QStringLiteral("node"), description.devicePath},
        {QStringLiteral("format"), description.format},
        {QStringLiteral("streaming"), stream_ != nullptr},
        {QStringLiteral("interval_ms"), static_cast<qint64>(interval_.count())},
    };
}

QString HeadlessStreamControl::start()
{
    if (stream_)
        return {};
    // Owned from here on as the control's child, let go by deleteLater.
    auto *stream = setup_.makeStream(feed_, interval_).release();
    stream->setParent(this);
    // Set before start(), so that ended() recognises a stream that finishes while it is still
    // starting.
    stream_ = stream;
    connect(stream, &profile::ProfileStream::finished, this,
            [this, stream](int exitCode, const QString &message) { ended(stream, exitCode, message); });
    // Must come before start(): the feed takes the next line it gets as the metadata.
    feed_.beginStream();
    stream->start(setup_.description());
    return {};
}

QString HeadlessStreamControl::stop()
{
    if (!stream_)
        return {};
    profile::ProfileStream *stream = std::exchange(stream_, nullptr);
    // Disconnected before stop(), so a stop by command is not reported as a stream that ended by
    // itself.
    stream->disconnect(this);
    stream->stop();
    stream->deleteLater();
    return {};
}

QString HeadlessStreamControl::setInterval(qint64 milliseconds)
{
    // Kept even when nothing runs: the next start() uses it.
    interval_ = std::chrono::milliseconds(milliseconds);
    if (!stream_)
        return {};
    // A stream gets its interval when it is made, so a running one has to be replaced.
    stop();
    return start();
}

QString HeadlessStreamControl::setControl(const QString &name, const QString &value)
{
    // A refused setting comes back as a value, a failure to reach the controls as an exception;
    // the caller gets text for both.
    try {
        const auto controls = session_.openControls();
        if (const auto problem = capture::applyControlSettings(*controls, {capture::ControlSetting{name, value}}))
            return *problem;
    } catch (const std::exception &e) {
        return QStringLiteral("cannot reach the camera's controls: ") + QString::fromUtf8(e.what());
    }
    return {};
}

void HeadlessStreamControl::ended(profile::ProfileStream *stream, int exitCode, const QString &message)
{
    // A stream already let go must not clear its successor.
    if (stream != stream_)
        return;
    // Emptied before the signal, so a receiver can call start() at once. The stream is still
    // emitting its own signal here, hence deleteLater().
    stream_ = nullptr;
    stream->deleteLater();
    emit finished(exitCode, message);
}

} // namespace dunel::serve
