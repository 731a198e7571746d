#include "device/device_list.h"

#include "device/device_properties.h"
#include "device/gst_runtime.h"
#include "handles/glib_list.h"

#include <algorithm>
#include <mutex>
#include <tuple>

namespace dunel::capture {

namespace {

// PipeWire's device provider (0.3.65) corrupts the heap now and then when it
// is stopped while its loop thread is still handling the server's replies:
// in the test VM under load about one run in twenty of the PipeWire camera
// test aborted in a listing. A started provider follows the server's nodes by
// itself, so it is started once and left running, and listings read what it
// holds. It is started afresh only while it holds nothing: the server was not
// there, went away (a provider that lost its server does not reconnect by
// itself) or has no sources or sinks at all. In the first two cases its stop
// has no connection to tear down.
//
// To re-test on a newer PipeWire: start and stop the provider at every
// listing again and run `ctest --preset ci -R pipewire_camera --repeat
// until-fail:40` with the machine loaded; when no run aborts, listings can go
// back to a plain device monitor and this function can go.
void keepPipeWireProviderRunning()
{
    static std::mutex lock;
    // Our own start, apart from any a running monitor holds (the return
    // watch's): the provider counts starts, so only ours is ours to stop.
    static bool startedHere = false;
    const std::lock_guard guard(lock);
    // The factory keeps one provider for the process and hands out a new
    // reference to it.
    const GstObjectPtr<GstDeviceProvider> provider(gst_device_provider_factory_get_by_name("pipewiredeviceprovider"),
                                                   HasRef);
    if (!provider)
        return;
    if (startedHere) {
        if (!GstObjectList<GstDevice>(gst_device_provider_get_devices(provider.get())).empty())
            return;
        gst_device_provider_stop(provider.get());
    }
    startedHere = gst_device_provider_start(provider.get());
}

QString nodePath(GstDevice *device)
{
    const GstStructurePtr properties(gst_device_get_properties(device));
    return readNodeProperties(properties.get()).path;
}

} // namespace

bool inNodeOrder(const QString &a, const QString &b)
{
    // (has no node, name before the number, number, whole path)
    const auto key = [](const QString &path) {
        qsizetype digits = path.size();
        while (digits > 0 && path[digits - 1].isDigit())
            --digits;
        bool numbered = false;
        const qulonglong number = path.mid(digits).toULongLong(&numbered);
        return std::tuple(path.isEmpty(), path.left(digits), numbered ? number : 0, path);
    };
    return key(a) < key(b);
}

bool offersPictures(const GstCaps *caps)
{
    if (!caps)
        return false;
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
    if (!source || gst_element_set_state(source.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        if (source)
            gst_element_set_state(source.get(), GST_STATE_NULL);
        return nullptr;
    }
    const GstPadPtr pad(gst_element_get_static_pad(source.get(), "src"), HasRef);
    GstCapsPtr caps(pad ? gst_pad_query_caps(pad.get(), nullptr) : nullptr, HasRef);
    gst_element_set_state(source.get(), GST_STATE_NULL);
    return caps;
}

std::vector<CaptureDevice> listCaptureDevices()
{
    initGStreamer();
    keepPipeWireProviderRunning();
    // The monitor is not started: a provider that is not running is probed
    // once for this list, one that is running gives what it holds, and
    // providers that a running one hides (V4L2 behind PipeWire) are skipped.
    // No provider for the class is a machine with no cameras as far as we can
    // tell, not a fault.
    const GstDeviceMonitorPtr monitor(gst_device_monitor_new(), HasRef);
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);

    std::vector<CaptureDevice> devices;
    for (GstDevice *device : GstObjectList<GstDevice>(gst_device_monitor_get_devices(monitor.get()))) {
        const GstCapsPtr caps(gst_device_get_caps(device), HasRef);
        if (!offersPictures(caps.get()))
            continue;
        const GCharPtr name(gst_device_get_display_name(device));
        CaptureDevice entry;
        entry.path = nodePath(device);
        entry.displayName = name && *name ? QString::fromUtf8(name.get()) : entry.path;
        entry.device = GstDevicePtr(device, NeedsRef);
        devices.push_back(std::move(entry));
    }
    // A provider that is probed lists its nodes in its own order (V4L2's
    // backwards), one that runs in the order they came.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const CaptureDevice &a, const CaptureDevice &b) { return inNodeOrder(a.path, b.path); });
    return devices;
}

} // namespace dunel::capture
