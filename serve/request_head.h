#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace dunel::serve {

// Bounds on what a client may send before the server answers. A browser's
// request head is well under 2 KiB; cookies of other pages on the same host
// can add a few.
struct HeadLimits {
    qsizetype requestLine = 2048;
    qsizetype head = 8192;
    int headerCount = 64;
};

// One request's head, read from the bytes a client sent first.
struct RequestHead {
    QByteArray method;
    QByteArray path;  // as sent, without the query
    QByteArray query; // after '?', undecoded
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case

    // The first value of a header by its lower-case name; empty when absent.
    QByteArray header(const QByteArray &lowerName) const;
    // The decoded value of one query parameter, if present.
    std::optional<QByteArray> queryValue(const QByteArray &name) const;
};

// What reading a head came to: a head, not enough bytes yet, or a refusal
// with its HTTP status and reason.
struct HeadReading {
    enum class Outcome { Complete, NeedMore, Refused };
    Outcome outcome = Outcome::NeedMore;
    RequestHead head;
    qsizetype length = 0; // bytes of the head, up to and with its blank line
    int status = 0;
    QByteArray reason;
};

// Reads an HTTP/1.x request head from the start of bytes. Strict: one
// space between the parts of the request line, CRLF line ends, no folded
// headers, no control characters; anything beyond a bound is refused as
// soon as it shows, not once it is complete.
HeadReading readRequestHead(const QByteArray &bytes, const HeadLimits &limits = {});

// A client's bytes for a log line: printable ASCII as it is, anything else
// (line ends, terminal codes, other encodings) and the backslash as \xNN;
// "-" for none.
QString printableText(QByteArrayView bytes);

} // namespace dunel::serve
