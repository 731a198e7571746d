#pragma once

#include "serve/access_token.h"
#include "serve/request_head.h"

#include <QByteArray>
#include <QList>

namespace dunel::serve {

// What the server serves; nothing else exists (no file system path).
enum class Resource { Page, Script, PlotLibrary, PlotStyle, ProfileCsv, ProfileJson, Status, Feed };

struct ServeRules {
    AccessToken token;
    // Listening beyond loopback: reading needs the token too.
    bool tokenToRead = false;
    // Host names this server answers to, with the port ("127.0.0.1:8765").
    // Empty: any (a server on every address has no one name).
    QList<QByteArray> ownHosts;
    int maxClients = 32;
};

// A request let through, or the status that refuses it.
struct Admission {
    int status = 0; // 0: admitted
    QByteArray reason;
    Resource resource = Resource::Page;
    // The client showed the token (it may command the stream).
    bool hasToken = false;
    // For 426: the WebSocket version this server speaks.
    bool wantsWebSocketVersion = false;
};

// The whole policy, before a byte of an answer: the method, the path, the
// Host and Origin (a WebSocket only from the server's own pages), the token
// (in the query's "token" or "Authorization: Bearer"), the upgrade and the
// number of clients already streaming.
Admission admit(const RequestHead &head, const ServeRules &rules, int clients);

} // namespace dunel::serve
