#pragma once

#include "handles/gst_ptr.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace dunel::capture {

// What tells one V4L2 camera from another across an unplug: the node path
// may change when it comes back, its bus position and card name do not.
struct V4l2Identity {
    QString busInfo;
    QString card;
    bool isEmpty() const { return busInfo.isEmpty() && card.isEmpty(); }
    bool operator==(const V4l2Identity &) const = default;
};

// The identity the node reports (VIDIOC_QUERYCAP); empty when it cannot be
// opened or asked.
V4l2Identity identityOf(const QByteArray &node);

// Waits for a lost camera to be plugged in again: the system's device
// monitor announces every video source added after the watch started, and
// the first one with the lost camera's identity is reported with its node.
// Devices already listed when the watch starts do not count (a camera that
// faulted but never went away is not "back").
class DeviceReturnWatch : public QObject {
    Q_OBJECT
public:
    // Starts watching at once. Without a monitor (no provider installed)
    // nothing is ever reported.
    explicit DeviceReturnWatch(V4l2Identity lost, QObject *parent = nullptr);
    ~DeviceReturnWatch() override;

    DeviceReturnWatch(const DeviceReturnWatch &) = delete;
    DeviceReturnWatch &operator=(const DeviceReturnWatch &) = delete;

signals:
    // At most once.
    void returned(const QByteArray &node);

private:
    struct Relay;
    static GstBusSyncReply onMessage(GstBus *bus, GstMessage *message, gpointer share);
    void consider(const QByteArray &node, const V4l2Identity &identity);

    V4l2Identity lost_;
    std::shared_ptr<Relay> relay_;
    GstDeviceMonitorPtr monitor_;
    GstBusPtr bus_;
    bool started_ = false;
    bool reported_ = false;
};

} // namespace dunel::capture
