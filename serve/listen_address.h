#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

namespace dunel::serve {

struct ListenAddress {
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 8765;
};

struct ListenAddressParse {
    std::optional<ListenAddress> address;
    QString error; // why there is none, one line
};

// "ADDRESS:PORT" with a numeric IPv4 address, or "[ADDRESS]:PORT" for IPv6;
// port 0 picks a free one when listening.
ListenAddressParse parseListenAddress(const QString &text);
// As parseListenAddress reads it.
QString listenAddressText(const ListenAddress &address);

} // namespace dunel::serve
