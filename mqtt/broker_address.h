#pragma once

#include <QString>

#include <optional>

namespace dunel::mqtt {

struct BrokerAddress {
    QString host;
    int port = 1883;

    // "HOST:PORT", an IPv6 address in brackets.
    QString text() const;
};

struct BrokerAddressParse {
    std::optional<BrokerAddress> address;
    QString error; // one line for the user
};

// "HOST[:PORT]": a host name or IPv4 address, or an IPv6 address in
// brackets ("[::1]:1883"); the port a whole number 1 to 65535, 1883 when
// left out.
BrokerAddressParse parseBrokerAddress(const QString &text);

// Where the lines go unless told: "dunel/<device>/", the device's name with
// what MQTT reads as levels or wildcards ('/', '+', '#') and control
// characters made '_'.
QString defaultTopicPrefix(const QString &deviceName);

// Why text cannot be a topic prefix (empty, a wildcard, a NUL, too long), or
// nothing.
std::optional<QString> topicPrefixProblem(const QString &text);

} // namespace dunel::mqtt
