#include "device/device_return_watch.h"

#include "device/device_list.h"
#include "device/device_properties.h"
#include "device/v4l2_node.h"

#include <QMetaObject>

#include <linux/videodev2.h>

#include <mutex>

namespace dunel::capture {

namespace {

QString text(const __u8 *bytes, std::size_t size)
{
    const auto *chars = reinterpret_cast<const char *>(bytes);
    return QString::fromUtf8(chars, static_cast<qsizetype>(qstrnlen(chars, static_cast<uint>(size))));
}

} // namespace

V4l2Identity identityOf(const QByteArray &node)
{
    const V4l2Node device(node);
    v4l2_capability caps{};
    if (!device.isOpen() || device.control(VIDIOC_QUERYCAP, &caps) != 0)
        return {};
    return {text(caps.bus_info, sizeof caps.bus_info), text(caps.card, sizeof caps.card)};
}

// What the providers' threads reach of the watch. A provider that others
// keep running (the PipeWire one is never stopped) may be handing over a
// message while the watch goes, so its handler finds the watch only here,
// under the lock; the bus lets go of its share once no message is under way.
struct DeviceReturnWatch::Relay {
    std::mutex lock;
    DeviceReturnWatch *watch = nullptr; // null once the watch is going
    bool armed = false;
};

DeviceReturnWatch::DeviceReturnWatch(V4l2Identity lost, QObject *parent)
    : QObject(parent)
    , lost_(std::move(lost))
    , relay_(std::make_shared<Relay>())
    , monitor_(gst_device_monitor_new(), HasRef)
{
    relay_->watch = this;
    gst_device_monitor_add_filter(monitor_.get(), "Video/Source", nullptr);
    bus_.reset(gst_device_monitor_get_bus(monitor_.get()), HasRef);
    // The bus owns a share of the relay and deletes it through the notify.
    gst_bus_set_sync_handler(bus_.get(), &DeviceReturnWatch::onMessage, new std::shared_ptr<Relay>(relay_),
                             [](gpointer share) { delete static_cast<std::shared_ptr<Relay> *>(share); });
    started_ = gst_device_monitor_start(monitor_.get());
    // The devices there now were announced while starting; from here on an
    // announcement is a device that has just come.
    const std::lock_guard guard(relay_->lock);
    relay_->armed = true;
}

DeviceReturnWatch::~DeviceReturnWatch()
{
    if (started_)
        gst_device_monitor_stop(monitor_.get());
    {
        // A handler under way holds the lock while it posts to us; what it
        // posted goes with this object.
        const std::lock_guard guard(relay_->lock);
        relay_->watch = nullptr;
    }
    gst_bus_set_sync_handler(bus_.get(), nullptr, nullptr, nullptr);
}

GstBusSyncReply DeviceReturnWatch::onMessage(GstBus *, GstMessage *message, gpointer share)
{
    // A provider's thread: read what is needed, then go over to ours.
    Relay &relay = **static_cast<std::shared_ptr<Relay> *>(share);
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_DEVICE_ADDED)
        return GST_BUS_DROP;
    GstDevice *raw = nullptr;
    gst_message_parse_device_added(message, &raw);
    const GstDevicePtr device(raw, HasRef);
    const GstStructurePtr properties(device ? gst_device_get_properties(device.get()) : nullptr);
    // A UVC camera's metadata node comes back with it, under the same
    // identity: only a node with pictures is the camera.
    const GstCapsPtr caps(device ? gst_device_get_caps(device.get()) : nullptr, HasRef);
    if (!offersPictures(caps.get()))
        return GST_BUS_DROP;
    const NodeProperties said = readNodeProperties(properties.get());
    const QByteArray node = said.path.toLocal8Bit();
    const V4l2Identity announced{said.busInfo, said.card};
    if (node.isEmpty())
        return GST_BUS_DROP;
    const std::lock_guard guard(relay.lock);
    if (DeviceReturnWatch *watch = relay.watch; watch && relay.armed)
        QMetaObject::invokeMethod(watch, [watch, node, announced] { watch->consider(node, announced); },
                                  Qt::QueuedConnection);
    return GST_BUS_DROP;
}

void DeviceReturnWatch::consider(const QByteArray &node, const V4l2Identity &announced)
{
    if (reported_)
        return;
    // The monitor's words where it has them, the node's own otherwise.
    const V4l2Identity identity = announced.busInfo.isEmpty() ? identityOf(node) : announced;
    if (identity.isEmpty() || identity != lost_)
        return;
    reported_ = true;
    emit returned(node);
}

} // namespace dunel::capture
