/*
 * Keeps the current stream's metadata and newest line, and passes each written line on to the
 * WebSocket clients. write() frames a line once and send() puts that frame on a client's TCP
 * connection directly, beneath the QWebSocket, which still carries replies and incoming messages.
 * Clients enter through addClient() and leave through drop(), whether they disconnected, lost
 * their connection or fell behind.
 */
#include "serve/live_feed.h"

#include "serve/text_frame.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>
#include <sys/socket.h>

namespace dunel::serve {

// The WebSocket is owned here; the TCP connection is only watched, and its QPointer turns null
// when the socket is deleted. peer is taken once, on joining, for the notices.
struct LiveFeed::Client {
    std::unique_ptr<QWebSocket> socket;
    QPointer<QTcpSocket> connection;
    bool mayCommand = false;
    QString peer;
};

LiveFeed::LiveFeed(QObject *parent)
    : QObject(parent)
{
}

LiveFeed::~LiveFeed()
{
    // Destroying a socket can emit disconnected, which would run drop() on a list that is being
    // torn down.
    for (auto &client : clients_)
        client->socket->disconnect(this);
}

LiveFeed::Result LiveFeed::write(std::string_view line)
{
    // The line end is the file's; a message is one line already.
    const std::string_view text = line.substr(0, line.size() - (line.ends_with('\n') ? 1 : 0));
    QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    const QByteArray frame = textFrame(bytes);
    // Metadata begins a new stream. The old newest line is cleared with it, so that a line is
    // never read against another stream's columns. The metadata does not count in lines_.
    if (expectMetadata_) {
        expectMetadata_ = false;
        metadata_ = bytes;
        metadataFrame_ = frame;
        newest_.clear();
    } else {
        newest_ = bytes;
        ++lines_;
    }
    // Copied first: a client dropped on the way leaves the list.
    std::vector<Client *> now;
    now.reserve(clients_.size());
    for (auto &client : clients_)
        now.push_back(client.get());
    for (Client *client : now)
        send(*client, frame);
    return Result::Written;
}

void LiveFeed::send(Client &client, const QByteArray &frame)
{
    QTcpSocket *connection = client.connection.data();
    if (!connection) {
        drop(client.socket.get(), QStringLiteral("its connection is gone"));
        return;
    }
    const qint64 waiting = connection->bytesToWrite();
    // Checked before the new frame is added: the queue may pass the limit by a frame, and the
    // client is dropped at the next one.
    if (waiting > maxQueuedBytes) {
        drop(client.socket.get(), QStringLiteral("does not keep up (more than %1 KiB unsent)").arg(maxQueuedBytes / 1024));
        return;
    }
    // While nothing of this client waits in Qt's buffer (its replies go
    // there too), the frame goes straight to the kernel: no copy into that
    // buffer and no turn of the event loop to flush it, per client and line.
    // What the kernel does not take now is queued behind, in order.
    qsizetype sent = 0;
    if (waiting == 0) {
        // MSG_DONTWAIT keeps a full send buffer from blocking the tick; MSG_NOSIGNAL makes a
        // broken connection an error return instead of a SIGPIPE that would end the process.
        const ssize_t taken = ::send(static_cast<int>(connection->socketDescriptor()), frame.constData(),
                                     static_cast<std::size_t>(frame.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (taken > 0)
            sent = static_cast<qsizetype>(taken);
    }
    // If the kernel took 600 of 1000 bytes, the other 400 are queued. The next frame then finds
    // bytes waiting and joins the queue, so frames never mix. An error counts as nothing sent.
    if (sent < frame.size())
        connection->write(frame.constData() + sent, frame.size() - sent);
}

void LiveFeed::addClient(std::unique_ptr<QWebSocket> socket, QTcpSocket &connection, bool mayCommand)
{
    auto client = std::make_unique<Client>();
    client->socket = std::move(socket);
    client->connection = &connection;
    client->mayCommand = mayCommand;
    client->peer = client->socket->peerAddress().toString() + QLatin1Char(':') + QString::number(client->socket->peerPort());
    QWebSocket *raw = client->socket.get();
    raw->setMaxAllowedIncomingFrameSize(maxMessageBytes);
    raw->setMaxAllowedIncomingMessageSize(maxMessageBytes);
    // An empty reason marks an ordinary disconnect, which is neither counted in dropped_ nor
    // logged.
    connect(raw, &QWebSocket::disconnected, this, [this, raw] { drop(raw, {}); });
    connect(raw, &QWebSocket::binaryMessageReceived, this, [this, raw](const QByteArray &) {
        reply(raw, {{QStringLiteral("reply"), QJsonValue::Null},
                    {QStringLiteral("error"), QStringLiteral("binary messages are not understood; send JSON text")}});
    });
    connect(raw, &QWebSocket::textMessageReceived, this, [this, raw](const QString &text) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            reply(raw, {{QStringLiteral("reply"), QJsonValue::Null},
                        {QStringLiteral("error"), QStringLiteral("a command is one JSON object")}});
            return;
        }
        // Looked up at each message: a client that has left the list gives no more commands.
        const auto found = std::find_if(clients_.begin(), clients_.end(),
                                        [raw](const auto &c) { return c->socket.get() == raw; });
        if (found != clients_.end())
            emit command(raw, document.object(), (*found)->mayCommand);
    });
    // Listed before the metadata is sent, because send() may drop the client and drop() finds it
    // only in the list.
    clients_.push_back(std::move(client));
    if (!metadataFrame_.isEmpty())
        send(*clients_.back(), metadataFrame_);
}

void LiveFeed::reply(QWebSocket *client, const QJsonObject &answer)
{
    client->sendTextMessage(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
}

void LiveFeed::drop(QWebSocket *socket, const QString &why)
{
    const auto found = std::find_if(clients_.begin(), clients_.end(),
                                    [socket](const auto &c) { return c->socket.get() == socket; });
    if (found == clients_.end())
        return;
    // Taken off the list before anything is emitted, so clients() is already right for receivers
    // and a nested drop() finds nothing.
    std::unique_ptr<Client> client = std::move(*found);
    clients_.erase(found);
    // abort() can emit disconnected, which would lead back here.
    client->socket->disconnect(this);
    if (!why.isEmpty()) {
        ++dropped_;
        emit notice(QStringLiteral("%1 dropped: %2").arg(client->peer, why));
        client->socket->abort();
    }
    // Its signal may be what called this.
    client->socket.release()->deleteLater();
}

} // namespace dunel::serve
