/*
 * Lists the video sources GStreamer's device monitor reports and asks what a source can deliver.
 * listCaptureDevices() drops devices whose caps offersPictures() turns down and returns the others
 * with their node path, a name and the device itself. probeSourceCaps() gets caps from an element
 * instead, by raising it briefly to READY. Nothing is kept between calls, so each listing is a
 * fresh look.
 */
#include "capture/device_list.h"

#include "capture/gst_runtime.h"

namespace dunel::capture {

namespace {

QString nodePath(GstDevice *device)
{
    GstStructure *properties = gst_device_get_properties(device);
    if (!properties)
        return {};
    QString path;
    // v4l2deviceprovider says "device.path"; PipeWire's says "api.v4l2.path"
    // for the camera nodes it exposes.
    for (const char *key : {"device.path", "api.v4l2.path"}) {
        if (const gchar *value = gst_structure_get_string(properties, key)) {
            // Copies the text, since value points into properties, which is freed below.
            path = QString::fromUtf8(value);
            break;
        }
    }
    gst_structure_free(properties);
    return path;
}

} // namespace

bool offersPictures(const GstCaps *caps)
{
    if (!caps)
        return false;
    // ANY caps hold no structures, so the loop below would turn them down.
    if (gst_caps_is_any(caps))
        return true;
    const guint count = gst_caps_get_size(caps);
    for (guint i = 0; i < count; ++i) {
        const char *name = gst_structure_get_name(gst_caps_get_structure(caps, i));
        if (g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "image/"))
            return true;
    }
    return false;
}

GstCapsPtr probeSourceCaps(GstElementPtr source)
{
    // A V4L2 source opens its device on the way to READY, so the pad can then answer for that
    // device rather than with its general template. Every path sets the element back to NULL, as
    // GStreamer requires before the last reference goes.
    if (!source || gst_element_set_state(source.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        if (source)
            gst_element_set_state(source.get(), GST_STATE_NULL);
        return nullptr;
    }
    const GstPadPtr pad(gst_element_get_static_pad(source.get(), "src"));
    GstCapsPtr caps(pad ? gst_pad_query_caps(pad.get(), nullptr) : nullptr);
    gst_element_set_state(source.get(), GST_STATE_NULL);
    return caps;
}

std::vector<CaptureDevice> listCaptureDevices()
{
    initGStreamer();
    const GstDeviceMonitorPtr monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    // start() fails when no provider for the class is installed: that is a
    // machine with no cameras as far as we can tell, not a fault.
    const bool started = gst_device_monitor_start(monitor.get());

    std::vector<CaptureDevice> devices;
    GList *list = gst_device_monitor_get_devices(monitor.get());
    for (GList *item = list; item; item = item->next) {
        // The list owns one reference per device; adopt it.
        GstDevicePtr device(GST_DEVICE(item->data));
        const GstCapsPtr caps(gst_device_get_caps(device.get()));
        if (!offersPictures(caps.get()))
            continue;
        const GCharPtr name(gst_device_get_display_name(device.get()));
        CaptureDevice entry;
        entry.path = nodePath(device.get());
        // A missing or empty display name falls back to the node path, which is itself empty when
        // neither key was found.
        entry.displayName = name && *name ? QString::fromUtf8(name.get()) : entry.path;
        entry.device = std::move(device);
        devices.push_back(std::move(entry));
    }
    // Frees only the links: the loop adopted every device reference, including those of skipped
    // devices.
    g_list_free(list);
    if (started)
        gst_device_monitor_stop(monitor.get());
    return devices;
}

} // namespace dunel::capture
