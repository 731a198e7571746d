#pragma once

#include "headless/profile_stream.h"
#include "serve/stream_control.h"

#include <QObject>

namespace dunel::capture {
class CaptureSession;
}

namespace dunel::serve {

class LiveFeed;

// `dunel serve`'s stream: the ticks of `dunel profile` on a capture
// session, its lines into the feed. Stopped and started again by command
// (each start a new stream, with its metadata first); a new interval
// restarts a running stream.
class HeadlessStreamControl : public QObject, public StreamControl {
    Q_OBJECT
public:
    HeadlessStreamControl(capture::CaptureSession &session, LiveFeed &feed, const profile::ProfileStream::Settings &settings,
                          std::optional<measure::Calibration> metrics, QObject *parent = nullptr);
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
    LiveFeed &feed_;
    profile::ProfileStream::Settings settings_;
    std::optional<measure::Calibration> metrics_;
    profile::ProfileStream *stream_ = nullptr;
};

} // namespace dunel::serve
