#pragma once

#include "headless/profile_stream.h"
#include "serve/stream_control.h"

#include <QObject>

#include <chrono>

namespace dunel::capture {
class CaptureSession;
}
namespace dunel::profile {
class StreamSetup;
}

namespace dunel::serve {

class LiveFeed;

// `dunel serve`'s stream: the ticks of `dunel profile` on a capture
// session, made by the same setup, its lines into the feed. Stopped and started again by command
// (each start a new stream, with its metadata first); a new interval
// restarts a running stream.
class HeadlessStreamControl : public QObject, public StreamControl {
    Q_OBJECT
public:
    // setup and feed must outlive the control.
    HeadlessStreamControl(capture::CaptureSession &session, profile::StreamSetup &setup, LiveFeed &feed,
                          QObject *parent = nullptr);
    ~HeadlessStreamControl() override;

    QJsonObject status() const override;
    QString start() override;
    QString stop() override;
    QString setInterval(qint64 milliseconds) override;
    QString setControl(const QString &name, const QString &value) override;

signals:
    // The stream ended by itself: its count or duration reached (0), or
    // the camera failed (1, with the reason).
    void finished(int exitCode, const QString &message);

private:
    void ended(profile::ProfileStream *stream, int exitCode, const QString &message);

    capture::CaptureSession &session_;
    profile::StreamSetup &setup_;
    LiveFeed &feed_;
    std::chrono::milliseconds interval_;
    profile::ProfileStream *stream_ = nullptr;
};

} // namespace dunel::serve
