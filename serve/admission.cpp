/*
 * Decides from a request's head whether to serve it and, if not, with which HTTP status. admit
 * runs its tests in a fixed order and the first failure answers: path, method, host, token, then
 * the checks that apply only to a WebSocket on /ws. The helpers just look things up or test a
 * value; no request state is kept between calls, so the caller supplies the current number of
 * clients.
 */
#include "serve/admission.h"

#include <optional>

namespace dunel::serve {
namespace {

Admission refuse(int status, const char *reason)
{
    // Starts afresh, so a refusal carries neither the resource nor the token result that admit had
    // already found.
    Admission admission;
    admission.status = status;
    admission.reason = reason;
    return admission;
}

std::optional<Resource> resourceAt(const QByteArray &path)
{
    static const QList<QPair<QByteArray, Resource>> paths{
        {"/", Resource::Page},
        {"/live.js", Resource::Script},
        {"/dygraph.min.js", Resource::PlotLibrary},
        {"/dygraph.min.css", Resource::PlotStyle},
        {"/profile.csv", Resource::ProfileCsv},
        {"/profile.json", Resource::ProfileJson},
        {"/status", Resource::Status},
        {"/ws", Resource::Feed},
    };
    for (const auto &[known, resource] : paths)
        if (path == known)
            return resource;
    return std::nullopt;
}

bool listHas(const QByteArray &list, const QByteArray &lowerWord)
{
    // Header lists are compared item by item: "keep-alive, Upgrade" yields "upgrade" and matches.
    // lowerWord must already be lower case, as only the items are lowered.
    for (const QByteArray &item : list.split(','))
        if (item.trimmed().toLower() == lowerWord)
            return true;
    return false;
}

std::optional<QByteArray> shownToken(const RequestHead &head)
{
    // The query wins: a wrong token there is refused even if the Authorization header holds the
    // right one.
    if (auto inQuery = head.queryValue("token"))
        return inQuery;
    const QByteArray authorization = head.header("authorization");
    if (authorization.startsWith("Bearer "))
        return authorization.mid(7).trimmed();
    return std::nullopt;
}

bool dataResource(Resource resource)
{
    return resource == Resource::ProfileCsv || resource == Resource::ProfileJson || resource == Resource::Status
           || resource == Resource::Feed;
}

// A key is 16 bytes in base64: 22 characters and "==".
bool validKey(const QByteArray &key)
{
    // The strict decoding option gives an empty result for a character outside the alphabet, so
    // the size test rejects those too.
    return key.size() == 24 && key.endsWith("==")
           && QByteArray::fromBase64(key, QByteArray::AbortOnBase64DecodingErrors).size() == 16;
}

} // namespace

Admission admit(const RequestHead &head, const ServeRules &rules, int clients)
{
    const std::optional<Resource> resource = resourceAt(head.path);
    if (!resource)
        return refuse(404, "no such path");
    if (head.method != "GET")
        return refuse(405, "only GET");
    const QByteArray host = head.header("host").toLower();
    if (host.isEmpty())
        return refuse(400, "no Host");
    // A page elsewhere that renames itself to this address (DNS rebinding)
    // comes with its own host name.
    if (!rules.ownHosts.isEmpty() && !rules.ownHosts.contains(host))
        return refuse(403, "not this server's host name");

    Admission admission;
    admission.resource = *resource;
    const std::optional<QByteArray> token = shownToken(head);
    admission.hasToken = token && rules.token.matches(*token);
    // A wrong token is refused even where none is needed; a missing one is refused only for data,
    // so the page and its scripts load without it.
    if (token && !admission.hasToken)
        return refuse(401, "wrong token");
    if (rules.tokenToRead && dataResource(*resource) && !admission.hasToken)
        return refuse(401, "token required");
    if (*resource != Resource::Feed) {
        // Only /ws changes protocol; a server further in must never be
        // asked to.
        if (!head.header("upgrade").isEmpty())
            return refuse(400, "upgrade only on /ws");
        return admission;
    }

    // Browsers send the page's origin with every WebSocket; scripts send
    // none. Another site's page must not reach the stream through the
    // user's browser, token or not.
    const QByteArray origin = head.header("origin").toLower();
    if (!origin.isEmpty() && origin != "http://" + host)
        return refuse(403, "foreign Origin");
    if (!listHas(head.header("upgrade"), "websocket") || !listHas(head.header("connection"), "upgrade"))
        return refuse(426, "not a WebSocket upgrade");
    if (head.header("sec-websocket-version") != "13") {
        Admission versionWanted = refuse(426, "WebSocket version is not 13");
        versionWanted.wantsWebSocketVersion = true;
        return versionWanted;
    }
    if (!validKey(head.header("sec-websocket-key")))
        return refuse(400, "bad Sec-WebSocket-Key");
    // With maxClients 4, a count of 3 passes and 4 is refused, so clients must not include this
    // request.
    if (clients >= rules.maxClients)
        return refuse(503, "too many clients");
    return admission;
}

} // namespace dunel::serve
