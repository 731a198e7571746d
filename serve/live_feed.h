#pragma once

#include "output/line_sink.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>

#include <memory>
#include <vector>

class QTcpSocket;
class QWebSocket;

namespace dunel::serve {

// The stream's lines as the server hands them out: the metadata object and
// the newest line for whoever asks, and every line to each WebSocket
// client. Sending never waits: a client whose unsent data passes
// maxQueuedBytes is dropped, so a stalled one cannot hold up the tick or
// the others.
class LiveFeed : public QObject, public profile::LineOutput {
    Q_OBJECT
public:
    static constexpr qint64 maxQueuedBytes = 256 * 1024;
    // A command is a small JSON object.
    static constexpr quint64 maxMessageBytes = 4096;

    explicit LiveFeed(QObject *parent = nullptr);
    ~LiveFeed() override;

    // The next line written is a new stream's metadata object.
    void beginStream() { expectMetadata_ = true; }
    // JSON lines: the metadata once per stream, then one line per tick.
    Result write(std::string_view line) override;
    QString error() const override { return {}; }

    // Sends the metadata (when there is one) and then every line.
    // connection: the TCP socket the client's handshake came on, which the
    // WebSocket goes on using (the lines are written to it, framed once for
    // all clients). mayCommand: it showed the token when it connected.
    void addClient(std::unique_ptr<QWebSocket> client, QTcpSocket &connection, bool mayCommand);
    // A reply to one client's command.
    void reply(QWebSocket *client, const QJsonObject &answer);

    int clients() const { return static_cast<int>(clients_.size()); }
    const QByteArray &metadata() const { return metadata_; }
    const QByteArray &newestLine() const { return newest_; }
    qint64 lines() const { return lines_; }
    qint64 dropped() const { return dropped_; }

signals:
    // A text message that parsed as a JSON object; whether the client may
    // command is the receiver's to check (mayCommand, or a "token" field).
    void command(QWebSocket *client, const QJsonObject &message, bool mayCommand);
    // One line per client dropped or refused message, for the log.
    void notice(const QString &line);

private:
    struct Client;
    void drop(QWebSocket *client, const QString &why);
    // frame: a whole WebSocket frame (textFrame()).
    void send(Client &client, const QByteArray &frame);

    std::vector<std::unique_ptr<Client>> clients_;
    QByteArray metadata_;
    QByteArray metadataFrame_;
    QByteArray newest_;
    bool expectMetadata_ = true;
    qint64 lines_ = 0;
    qint64 dropped_ = 0;
};

} // namespace dunel::serve
