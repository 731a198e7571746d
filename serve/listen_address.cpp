/*
 * Converts between ADDRESS:PORT text and a numeric address with its port. The pattern settles the
 * form, and QHostAddress then decides whether the characters make an address.
 */
#include "serve/listen_address.h"

#include <QRegularExpression>

namespace dunel::serve {

ListenAddressParse parseListenAddress(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^(\\[([0-9A-Fa-f:.]+)\\]|([0-9.]+)):([0-9]{1,5})$"));
    const auto match = shape.match(text);
    const QString why = QStringLiteral("'%1' is not ADDRESS:PORT (such as 127.0.0.1:8765 or [::1]:8765)").arg(text);
    if (!match.hasMatch())
        return {std::nullopt, why};
    const QString address = match.captured(2).isEmpty() ? match.captured(3) : match.captured(2);
    QHostAddress host;
    if (!host.setAddress(address) || (match.captured(2).isEmpty() != (host.protocol() == QAbstractSocket::IPv4Protocol)))
        return {std::nullopt, why};
    const int port = match.captured(4).toInt();
    // The pattern allows five digits at most, so toInt() cannot overflow; 70000 gets this far and
    // is refused.
    if (port > 65535)
        return {std::nullopt, QStringLiteral("port %1 is outside 0 to 65535").arg(port)};
    return {ListenAddress{host, static_cast<quint16>(port)}, {}};
}

QString listenAddressText(const ListenAddress &address)
{
    const QString host = address.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.address.toString() + QLatin1Char(']')
                             : address.address.toString();
    return host + QLatin1Char(':') + QString::number(address.port);
}

} // namespace dunel::serve
