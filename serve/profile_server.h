#pragma once

#include "serve/access_token.h"
#include "serve/admission.h"
#include "serve/live_feed.h"
#include "serve/request_gate.h"

#include <QHostAddress>
#include <QObject>
#include <QWebSocketServer>

#include <memory>
#include <set>

namespace dunel::serve {

class PageResponder;
class StreamControl;

// The live page, the WebSocket feed and the newest line over HTTP, for one
// stream (headless, or the profile window's). Every connection passes the
// request gate first; what it lets through goes to Qt's HTTP server or, for
// /ws, to the WebSocket server. The stream writes its lines into the feed.
class ProfileServer : public QObject {
    Q_OBJECT
public:
    ProfileServer(StreamControl &control, LiveFeed &feed, AccessToken token, QObject *parent = nullptr);
    ~ProfileServer() override;

    // Beyond loopback, reading needs the token as well. False with the
    // reason in error when the address cannot be had.
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    void close();
    bool isListening() const;
    // "http://127.0.0.1:8765/"
    QString url() const;

    const LiveFeed &feed() const { return feed_; }
    const AccessToken &token() const { return rules_.token; }
    bool tokenToRead() const { return rules_.tokenToRead; }

    // The summary /status gives.
    QJsonObject status() const;

signals:
    // One line for the log: a refused request, a dropped client, a
    // refused command.
    void notice(const QString &line);

private:
    std::optional<RequestGate::Refusal> judge(const RequestHead &head) const;
    void handOver(QTcpSocket *socket, const RequestHead &head);
    void takeWebSockets();
    void runCommand(QWebSocket *client, const QJsonObject &message, bool mayCommand);

    StreamControl &control_;
    ServeRules rules_;
    LiveFeed &feed_;
    RequestGate gate_;
    std::unique_ptr<PageResponder> http_;
    QWebSocketServer webSockets_;
    // Upgrades handed over whose handshake has not finished: they count
    // among the clients.
    std::set<QTcpSocket *> upgrading_;
    QHostAddress address_;
};

} // namespace dunel::serve
