#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace dunel::serve {

// One WebSocket text message as a server sends it (RFC 6455, 5.2): a single
// final frame, opcode 1, unmasked, the payload's length in the shortest of
// its three forms. Unmasked, it is the same bytes for every client, so a
// line is framed once however many clients it goes to.
QByteArray textFrame(QByteArrayView utf8Payload);

} // namespace dunel::serve
