/*
 * Joins the parts of the server behind one port. The gate puts each request head to judge(), and
 * handOver() passes an admitted socket to Qt's HTTP server or, for /ws, to the WebSocket server. A
 * finished handshake arrives in takeWebSockets(), which finds its TCP socket again and gives both
 * to the feed. Clients' commands come from the feed to runCommand(), which checks the token and
 * calls the stream control. rules_ is completed by listen() and read by judge(); upgrading_ holds
 * the sockets whose handshake is still under way.
 */
#include "serve/profile_server.h"

#include "serve/page_responder.h"
#include "serve/stream_control.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include <sys/socket.h>

namespace dunel::serve {
namespace {

// A small send buffer: a client that stops reading fills it, and then the
// feed's own bound, within seconds rather than the megabytes the kernel
// would otherwise take on.
constexpr int webSocketSendBuffer = 64 * 1024;
// Bounds how long a silent client can hold a place in upgrading_, which counts towards the client
// limit.
constexpr int handshakeTimeoutMs = 5000;

bool isLoopback(const QHostAddress &address)
{
    return address.isLoopback();
}

QList<QByteArray> loopbackHosts(quint16 port)
{
    const QByteArray p = QByteArray::number(port);
    return {"127.0.0.1:" + p, "localhost:" + p, "[::1]:" + p};
}

} // namespace

// rules_ is filled by position: token, tokenToRead, ownHosts, maxClients. The middle two are
// placeholders until listen() knows the address and the port.
ProfileServer::ProfileServer(StreamControl &control, LiveFeed &feed, AccessToken token, QObject *parent)
    : QObject(parent)
    , control_(control)
    , rules_{std::move(token), false, {}, 32}
    , feed_(feed)
    , gate_([this](const RequestHead &head) { return judge(head); },
            [this](QTcpSocket *socket, const RequestHead &head) { handOver(socket, head); },
            [this](const QString &line) { emit notice(line); })
    , http_(std::make_unique<PageResponder>(*this))
    , webSockets_(QStringLiteral("dunel"), QWebSocketServer::NonSecureMode)
{
    webSockets_.setHandshakeTimeout(handshakeTimeoutMs);
    connect(&webSockets_, &QWebSocketServer::newConnection, this, &ProfileServer::takeWebSockets);
    connect(&feed_, &LiveFeed::notice, this, &ProfileServer::notice);
    connect(&feed_, &LiveFeed::command, this, &ProfileServer::runCommand);
}

ProfileServer::~ProfileServer()
{
    // Qt's HTTP server takes the TCP servers bound to it as its children:
    // the gate is this server's own member, not one to be deleted there.
    gate_.setParent(nullptr);
}

bool ProfileServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (!gate_.listen(address, port)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(gate_.errorString());
        return false;
    }
    // Set only after listening has succeeded, since serverPort() then gives the real port, also
    // where port 0 asked for a free one. Connections are taken up by the event loop, so none is
    // judged before the rules are complete.
    address_ = address;
    rules_.tokenToRead = !isLoopback(address);
    rules_.ownHosts = isLoopback(address) ? loopbackHosts(gate_.serverPort()) : QList<QByteArray>{};
    // Binding also makes the gate a child of the HTTP server, which the destructor has to undo.
    http_->bind(&gate_);
    return true;
}

void ProfileServer::close()
{
    // Only the gate is closed; clients already handed to the feed are not touched here.
    gate_.close();
}

bool ProfileServer::isListening() const
{
    return gate_.isListening();
}

QString ProfileServer::url() const
{
    const QString host = address_.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address_.toString() + QLatin1Char(']')
                             : address_.toString();
    return QStringLiteral("http://%1:%2/").arg(host).arg(gate_.serverPort());
}

QJsonObject ProfileServer::status() const
{
    // Starts from the control's object and adds the server's own fields; a field of the same name
    // would be overwritten.
    QJsonObject status = control_.status();
    status[QStringLiteral("clients")] = feed_.clients();
    status[QStringLiteral("lines")] = feed_.lines();
    status[QStringLiteral("clients_dropped")] = feed_.dropped();
    status[QStringLiteral("token_to_read")] = rules_.tokenToRead;
    status[QStringLiteral("url")] = url();
    return status;
}

std::optional<RequestGate::Refusal> ProfileServer::judge(const RequestHead &head) const
{
    // Sockets still upgrading count as clients: 30 streaming and 2 in their handshake make 32.
    // Otherwise a burst of handshakes could pass the limit before any of them reached the feed.
    const Admission admission = admit(head, rules_, feed_.clients() + static_cast<int>(upgrading_.size()));
    if (admission.status == 0)
        return std::nullopt;
    RequestGate::Refusal refusal{admission.status, admission.reason, {}};
    // Each extra header brings its own line end. The version goes with a 426 and the scheme with a
    // 401, so the two assignments do not meet.
    if (admission.wantsWebSocketVersion)
        refusal.extraHeaders = "Sec-WebSocket-Version: 13\r\n";
    if (admission.status == 401)
        refusal.extraHeaders = "WWW-Authenticate: Bearer\r\n";
    return refusal;
}

void ProfileServer::handOver(QTcpSocket *socket, const RequestHead &head)
{
    if (head.path != "/ws") {
        // Qt's HTTP server takes it from the gate's queue.
        gate_.queueConnection(socket);
        return;
    }
    const int size = webSocketSendBuffer;
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // Entered before handleConnection(), because takeWebSockets() accepts only sockets it finds in
    // this set.
    upgrading_.insert(socket);
    // Erases by pointer value without touching the socket, so it also works from destroyed. When
    // both signals come, or the handshake has already removed the entry, the later call does
    // nothing.
    const auto forget = [this, socket] { upgrading_.erase(socket); };
    connect(socket, &QTcpSocket::disconnected, this, forget);
    connect(socket, &QObject::destroyed, this, forget);
    webSockets_.handleConnection(socket);
}

void ProfileServer::takeWebSockets()
{
    // Takes all that are waiting, so several handshakes finished together need only one signal.
    while (webSockets_.hasPendingConnections()) {
        std::unique_ptr<QWebSocket> client(webSockets_.nextPendingConnection());
        // The handshake is done: the socket now counts as a client, and
        // the feed writes its lines to it.
        QTcpSocket *connection = nullptr;
        // QWebSocket does not give out its TCP socket, so the match is made by the peer's address
        // and port. The entry is erased here because the feed counts the client from now on; left
        // in, it would count twice.
        for (auto it = upgrading_.begin(); it != upgrading_.end();) {
            if ((*it)->peerPort() == client->peerPort() && (*it)->peerAddress() == client->peerAddress()) {
                connection = *it;
                it = upgrading_.erase(it);
            } else {
                ++it;
            }
        }
        if (!connection) {
            emit notice(QStringLiteral("%1:%2 refused: its connection was not handed over by the gate")
                            .arg(client->peerAddress().toString())
                            .arg(client->peerPort()));
            client->abort();
            // Deleted later, since the socket's own signals may still be running.
            client.release()->deleteLater();
            continue;
        }
        const QUrlQuery query(client->requestUrl());
        const QByteArray authorization = client->request().rawHeader("Authorization");
        // Worked out again from the handshake request, because judge() keeps nothing of its
        // finding. The query value is fully decoded, so %2B compares as a plus sign; mid(7) skips
        // the seven characters of "Bearer ".
        const bool hasToken = (query.hasQueryItem(QStringLiteral("token"))
                               && rules_.token.matches(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8()))
                              || (authorization.startsWith("Bearer ") && rules_.token.matches(authorization.mid(7).trimmed()));
        feed_.addClient(std::move(client), *connection, hasToken);
    }
}

// Sends exactly one reply per message, with "ok" or "error" beside the command's name. An empty
// problem text means success, as the stream control's methods return it.
void ProfileServer::runCommand(QWebSocket *client, const QJsonObject &message, bool mayCommand)
{
    const QString name = message.value(QStringLiteral("command")).toString();
    const auto answer = [&](const QString &problem) {
        QJsonObject reply{{QStringLiteral("reply"), name}};
        if (problem.isEmpty())
            reply[QStringLiteral("ok")] = true;
        else
            reply[QStringLiteral("error")] = problem;
        // The name is the client's own text, so the log gets at most 64 characters of it, in
        // printable form.
        if (!problem.isEmpty())
            emit notice(QStringLiteral("%1:%2 command %3 refused: %4")
                            .arg(client->peerAddress().toString())
                            .arg(client->peerPort())
                            .arg(printableText(name.left(64).toUtf8()), printableText(problem.toUtf8())));
        feed_.reply(client, reply);
    };
    const QJsonValue token = message.value(QStringLiteral("token"));
    // A client that connected without the token can still command by sending it in the message.
    // That holds for this message only; the next needs it again.
    const bool authorised = mayCommand || (token.isString() && rules_.token.matches(token.toString().toUtf8()));
    if (!authorised) {
        answer(QStringLiteral("401: commands need the token"));
        return;
    }
    if (name == QLatin1String("start")) {
        answer(control_.start());
    } else if (name == QLatin1String("stop")) {
        answer(control_.stop());
    } else if (name == QLatin1String("interval")) {
        const QJsonValue ms = message.value(QStringLiteral("ms"));
        const double value = ms.toDouble(-1);
        // 250 passes, 1.5 fails against its floor of 1, and 0 is below the range. Within these
        // bounds the cast to a whole number is exact.
        if (!ms.isDouble() || value != std::floor(value) || value < 1 || value > 86'400'000)
            answer(QStringLiteral("\"ms\" must be a whole number of milliseconds, 1 to 86400000"));
        else
            answer(control_.setInterval(static_cast<qint64>(value)));
    } else if (name == QLatin1String("control")) {
        const QJsonValue control = message.value(QStringLiteral("name"));
        const QJsonValue value = message.value(QStringLiteral("value"));
        // A number is passed on as text with 17 digits, enough to read back the same double: 80
        // stays "80", while 0.1 becomes "0.10000000000000001".
        if (!control.isString() || control.toString().isEmpty() || !(value.isString() || value.isDouble()))
            answer(QStringLiteral("\"name\" must be a control's name and \"value\" its value"));
        else
            answer(control_.setControl(control.toString(),
                                       value.isString() ? value.toString() : QString::number(value.toDouble(), 'g', 17)));
    } else {
        // A message without a "command" text has an empty name and ends here too.
        answer(QStringLiteral("unknown command; known: start, stop, interval, control"));
    }
}

} // namespace dunel::serve
