#pragma once

#include <QObject>

class QSocketNotifier;

namespace dunel::profile {

// Turns SIGINT and SIGTERM into a stopRequested() signal on the event loop:
// the handler only writes a byte to a pipe, so whatever runs at the time (a
// line being written) finishes first. Also ignores SIGPIPE, so that a reader
// that goes away shows up as EPIPE on the next write. One at a time; the
// previous dispositions come back when it is destroyed.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // Readable once a stop was requested, until the event loop has taken
    // the request: for waits outside the loop (a FIFO's reader, a full pipe).
    int wakeDescriptor() const;

signals:
    void stopRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier *notifier_ = nullptr;
};

} // namespace dunel::profile
