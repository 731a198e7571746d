#pragma once

#include "serve/request_head.h"

#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QTcpSocket;

namespace dunel::serve {

class HeadWait;

// Listens, and reads each connection's request head before anyone else
// does: with a bound on its size and on the time it may take, and without
// taking the bytes off the socket (they are peeked), so that whoever the
// connection is handed to reads the request as sent. A refused request gets
// its status and is closed here.
class RequestGate : public QTcpServer {
    Q_OBJECT
public:
    // Given a complete head: nothing to let it through (then to whom is
    // the caller's, through handOver), else the answer that refuses it.
    struct Refusal {
        int status;
        QByteArray reason;
        QByteArray extraHeaders; // "Name: value\r\n" lines
    };
    using Judge = std::function<std::optional<Refusal>(const RequestHead &)>;
    // The connection, now a socket, and the head it starts with.
    using HandOver = std::function<void(QTcpSocket *, const RequestHead &)>;
    // One line per refusal.
    using Log = std::function<void(const QString &)>;

    RequestGate(Judge judge, HandOver handOver, Log log, QObject *parent = nullptr);
    ~RequestGate() override;

    // Connections still sending their head: more than this are refused
    // with 503 at once.
    static constexpr int maxWaiting = 64;
    static constexpr int headTimeoutMs = 10'000;

    // For the QAbstractHttpServer bound to this gate: a socket handed over
    // that it should take as a new connection.
    void queueConnection(QTcpSocket *socket) { addPendingConnection(socket); }

    int waiting() const { return static_cast<int>(waits_.size()); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void finish(HeadWait *wait);
    friend class HeadWait;

    Judge judge_;
    HandOver handOver_;
    Log log_;
    std::unordered_map<HeadWait *, std::unique_ptr<HeadWait>> waits_;
};

// The response that refuses a request: status line, a short text body,
// "Connection: close".
QByteArray refusalResponse(int status, const QByteArray &reason, const QByteArray &extraHeaders = {});

} // namespace dunel::serve
