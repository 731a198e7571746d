#include "serve/request_gate.h"

#include "handles/unique_fd.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace dunel::serve {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 414: return "URI Too Long";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

QString peerText(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return QStringLiteral("?");
    QHostAddress host(reinterpret_cast<sockaddr *>(&address));
    const auto port = address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port
                                                    : reinterpret_cast<sockaddr_in *>(&address)->sin_port;
    return host.toString() + QLatin1Char(':') + QString::number(ntohs(port));
}

} // namespace

QByteArray refusalResponse(int status, const QByteArray &reason, const QByteArray &extraHeaders)
{
    const QByteArray body = reason + "\n";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
           + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

// One connection whose head has not come whole yet.
class HeadWait : public QObject {
public:
    HeadWait(RequestGate &gate, int fd)
        : gate_(gate)
        , fd_(fd)
        , notifier_(fd, QSocketNotifier::Read)
        , peer_(peerText(fd))
    {
        connect(&notifier_, &QSocketNotifier::activated, this, &HeadWait::look);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            if (draining_)
                gate_.finish(this);
            else
                refuse(408, "request head not complete in time");
        });
        deadline_.start(RequestGate::headTimeoutMs);
        // A head that trickles in byte by byte is looked at again only
        // after a pause, so it cannot keep the loop busy.
        pause_.setSingleShot(true);
        connect(&pause_, &QTimer::timeout, this, [this] {
            notifier_.setEnabled(true);
            look();
        });
    }

    void refuse(int status, const QByteArray &reason, const QByteArray &extraHeaders = {})
    {
        const QByteArray response = refusalResponse(status, reason, extraHeaders);
        // Best effort, never waiting: a client that reads nothing loses
        // the answer, not the server's time.
        [[maybe_unused]] const ssize_t sent = ::send(fd_.get(), response.constData(), static_cast<size_t>(response.size()),
                                                     MSG_DONTWAIT | MSG_NOSIGNAL);
        ::shutdown(fd_.get(), SHUT_WR);
        // The request as sent is the client's text: never a format string,
        // and printed escaped, so it cannot forge log lines or terminal codes.
        gate_.log_(peer_ + QLatin1Char(' ') + printableText(request_) + QLatin1Char(' ') + QString::number(status)
                   + QLatin1Char(' ') + QString::fromLatin1(reason));
        // Closing with the request unread would reset the connection, and
        // the client could lose the answer: what it still sends is read
        // and dropped until it closes, for a short while at most. Under a
        // flood of refusals the socket is closed at once.
        if (gate_.waiting() > 4 * RequestGate::maxWaiting) {
            gate_.finish(this);
            return;
        }
        draining_ = true;
        pause_.stop();
        notifier_.setEnabled(true);
        deadline_.start(drainMs);
    }

    bool draining() const { return draining_; }

private:
    static constexpr int drainMs = 2000;

    void drain()
    {
        char sink[16384];
        const ssize_t n = ::recv(fd_.get(), sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            gate_.finish(this);
    }

    // Peeking never takes the bytes, so it never reaches the end of the
    // stream once a part of a head has come: the hang-up is asked for.
    bool peerHasClosed() const
    {
        pollfd watched{fd_.get(), POLLRDHUP, 0};
        return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    void look()
    {
        if (draining_) {
            drain();
            return;
        }
        const HeadLimits limits;
        QByteArray bytes(limits.head + 1, Qt::Uninitialized);
        const ssize_t n = ::recv(fd_.get(), bytes.data(), static_cast<size_t>(bytes.size()), MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) { // closed, or reset, before a whole request: nobody to answer
            gate_.finish(this);
            return;
        }
        bytes.truncate(n);
        const qsizetype lineEnd = bytes.indexOf("\r\n");
        request_ = bytes.left(lineEnd < 0 ? std::min<qsizetype>(n, 80) : std::min<qsizetype>(lineEnd, 200));
        const HeadReading reading = readRequestHead(bytes, limits);
        switch (reading.outcome) {
        case HeadReading::Outcome::Refused:
            refuse(reading.status, reading.reason);
            return;
        case HeadReading::Outcome::NeedMore:
            if (peerHasClosed()) { // it will never send the rest
                gate_.finish(this);
                return;
            }
            if (n == seen_) {
                notifier_.setEnabled(false);
                pause_.start(20);
            }
            seen_ = n;
            return;
        case HeadReading::Outcome::Complete:
            break;
        }
        // One request per connection: the server's answer ends it, so
        // nothing may follow the head (no body, no second request).
        if (n > reading.length) {
            refuse(400, "bytes after the request head");
            return;
        }
        const auto refusal = gate_.judge_(reading.head);
        if (refusal) {
            refuse(refusal->status, refusal->reason, refusal->extraHeaders);
            return;
        }
        notifier_.setEnabled(false);
        auto *socket = new QTcpSocket(&gate_);
        if (!socket->setSocketDescriptor(fd_.get())) {
            delete socket;
            refuse(503, "cannot take the connection");
            return;
        }
        fd_.release();
        const RequestHead head = reading.head;
        RequestGate &gate = gate_;
        gate.finish(this);
        gate.handOver_(socket, head);
    }

    RequestGate &gate_;
    capture::UniqueFd fd_;
    QSocketNotifier notifier_;
    QTimer deadline_;
    QTimer pause_;
    QString peer_;
    QByteArray request_;
    ssize_t seen_ = -1;
    bool draining_ = false;
};

RequestGate::RequestGate(Judge judge, HandOver handOver, Log log, QObject *parent)
    : QTcpServer(parent)
    , judge_(std::move(judge))
    , handOver_(std::move(handOver))
    , log_(std::move(log))
{
}

RequestGate::~RequestGate() = default;

void RequestGate::incomingConnection(qintptr descriptor)
{
    auto wait = std::make_unique<HeadWait>(*this, static_cast<int>(descriptor));
    HeadWait *key = wait.get();
    waits_.emplace(key, std::move(wait));
    const auto reading = std::count_if(waits_.begin(), waits_.end(), [](const auto &w) { return !w.second->draining(); });
    if (reading > maxWaiting)
        key->refuse(503, "too many connections waiting");
}

void RequestGate::finish(HeadWait *wait)
{
    // Called from the wait's own slots: it goes once they have returned.
    const auto found = waits_.find(wait);
    if (found == waits_.end())
        return;
    found->second.release()->deleteLater();
    waits_.erase(found);
}

} // namespace dunel::serve
