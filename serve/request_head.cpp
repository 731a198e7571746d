/*
 * Turns the bytes a client has sent so far into a parsed head, a refusal or a call for more. It
 * keeps no state between calls: the gate passes in everything from the first byte again at each
 * look. Size bounds come first, then the request line, then the headers in turn, and the first
 * thing wrong decides the answer.
 */
#include "serve/request_head.h"

#include <QUrl>

namespace dunel::serve {
namespace {

HeadReading refused(int status, const char *reason)
{
    HeadReading reading;
    reading.outcome = HeadReading::Outcome::Refused;
    reading.status = status;
    reading.reason = reason;
    return reading;
}

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}

bool hasControlCharacters(QByteArrayView text)
{
    for (const char c : text) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, pass; as signed chars they would
        // be negative and count as below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return true;
    }
    return false;
}

} // namespace

QByteArray RequestHead::header(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : headers)
        if (name == lowerName)
            return value;
    return {};
}

std::optional<QByteArray> RequestHead::queryValue(const QByteArray &name) const
{
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        // Only the first '=' splits, so "a=b=c" gives "b=c". A bare "a" counts as present with an
        // empty value, unlike an absent name.
        const QByteArray key = equals < 0 ? pair : pair.left(equals);
        if (key == name)
            return QByteArray::fromPercentEncoding(equals < 0 ? QByteArray() : pair.mid(equals + 1));
    }
    return std::nullopt;
}

QString printableText(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("-");
    QString text;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Left alone, the four characters \x0a as sent would read like an escaped line feed; this
        // way they come out as \x5cx0a.
        if (u >= 0x20 && u < 0x7f && c != '\\')
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return text;
}

HeadReading readRequestHead(const QByteArray &bytes, const HeadLimits &limits)
{
    const qsizetype lineEnd = bytes.indexOf("\r\n");
    if (lineEnd < 0)
        return bytes.size() > limits.requestLine ? refused(414, "request line too long") : HeadReading{};
    if (lineEnd > limits.requestLine)
        return refused(414, "request line too long");
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    // The gate peeks one byte beyond the head limit so that this can trip: by default 8193 bytes
    // without a blank line are refused, while a head of exactly 8192, blank line included, passes.
    if (end < 0 ? bytes.size() > limits.head : end + 4 > limits.head)
        return refused(431, "request head too large");
    if (end < 0)
        return {};

    const QByteArray requestLine = bytes.left(lineEnd);
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty() || hasControlCharacters(parts[1]))
        return refused(400, "malformed request line");
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")
        return refused(505, "HTTP version not supported");
    const QByteArray &target = parts[1];
    if (!target.startsWith('/'))
        return refused(400, "request target is not a path");

    HeadReading reading;
    reading.outcome = HeadReading::Outcome::Complete;
    reading.length = end + 4;
    RequestHead &head = reading.head;
    head.method = parts[0];
    const qsizetype question = target.indexOf('?');
    head.path = question < 0 ? target : target.left(question);
    head.query = question < 0 ? QByteArray() : target.mid(question + 1);

    qsizetype at = lineEnd + 2;
    // Without headers the loop never runs: for "GET / HTTP/1.1" lineEnd and end are both 14, and
    // at starts at 16. Otherwise the search for a line end succeeds each time, at the latest at
    // end itself.
    while (at < end) {
        const qsizetype next = bytes.indexOf("\r\n", at);
        const QByteArray line = bytes.mid(at, next - at);
        at = next + 2;
        if (head.headers.size() >= limits.headerCount)
            return refused(431, "too many headers");
        const qsizetype colon = line.indexOf(':');
        // The token check also refuses a folded line, which starts with a space or tab, and a
        // space before the colon.
        if (colon <= 0 || !isToken(line.left(colon)))
            return refused(400, "malformed header");
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (hasControlCharacters(value))
            return refused(400, "control character in a header");
        head.headers.append({line.left(colon).toLower(), value});
    }
    return reading;
}

} // namespace dunel::serve
