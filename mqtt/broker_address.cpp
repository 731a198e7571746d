/*
 * Reads and writes broker addresses and prepares topic prefixes. Parsing hands back either an
 * address or an error line, and text() writes an address in the form the parser accepts. The
 * prefix functions are separate: one builds a prefix from a device name, the other checks one
 * given by the user.
 */
#include "mqtt/broker_address.h"

#include <QRegularExpression>

namespace dunel::mqtt {

QString BrokerAddress::text() const
{
    const bool v6 = host.contains(QLatin1Char(':'));
    return (v6 ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2")).arg(host).arg(port);
}

BrokerAddressParse parseBrokerAddress(const QString &text)
{
    // Group 1 is a bracketed address, group 2 a bare host, group 3 the port. A bare host may hold
    // no colon, so "::1" without brackets is refused. Five digits at most keep toInt() from
    // overflowing.
    static const QRegularExpression shape(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9._-]+))(?::([0-9]{1,5}))?$"));
    const auto match = shape.match(text);
    if (!match.hasMatch())
        return {std::nullopt, QStringLiteral("--mqtt: '%1' is not HOST[:PORT]").arg(text)};
    BrokerAddress address;
    address.host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    if (match.hasCaptured(3)) {
        address.port = match.captured(3).toInt();
        // The pattern still lets through 0 and 65536 to 99999.
        if (address.port < 1 || address.port > 65535)
            return {std::nullopt, QStringLiteral("--mqtt: port %1 is outside 1 to 65535").arg(match.captured(3))};
    }
    return {address, {}};
}

QString defaultTopicPrefix(const QString &deviceName)
{
    QString level = deviceName;
    // "cam/1+" becomes "cam_1_", a single topic level.
    for (QChar &c : level)
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') || c.unicode() < 0x20
            || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    if (level.isEmpty())
        level = QStringLiteral("camera");
    return QStringLiteral("dunel/%1/").arg(level);
}

std::optional<QString> topicPrefixProblem(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("--mqtt-topic needs a topic, such as dunel/bench-1/");
    if (text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('#')))
        return QStringLiteral("--mqtt-topic: '%1' holds a wildcard (+ or #), which only subscriptions may").arg(text);
    if (text.contains(QChar(0)))
        return QStringLiteral("--mqtt-topic holds a NUL character");
    // Room for the longest level added to it ("metadata") within MQTT's
    // 65535 bytes.
    if (text.toUtf8().size() > 65000)
        return QStringLiteral("--mqtt-topic is longer than 65000 bytes");
    return std::nullopt;
}

} // namespace dunel::mqtt
