#pragma once

#include <QJsonObject>
#include <QString>

namespace dunel::serve {

// What the server may ask of the stream it serves: its state for /status,
// and the commands clients with the token send. Each command returns an
// empty string when done, else the reason it was not.
class StreamControl {
public:
    virtual ~StreamControl() = default;
    // device, format, streaming, interval_ms and whatever else the stream
    // can tell.
    virtual QJsonObject status() const = 0;
    virtual QString start() = 0;
    virtual QString stop() = 0;
    virtual QString setInterval(qint64 milliseconds) = 0;
    // As --control=NAME=VALUE does.
    virtual QString setControl(const QString &name, const QString &value) = 0;
};

} // namespace dunel::serve
