#pragma once

// Owning pointers for the GStreamer and GLib references this component holds.
// Every reference we take is wrapped at once, so an early return or an
// exception can never leak a pipeline, a buffer or a device.

#include <gst/gst.h>
#include <gst/video/video-converter.h>

#include <memory>

namespace dunel::capture {

namespace detail {
template <auto Release>
struct GstRelease {
    template <typename T>
    void operator()(T *p) const noexcept
    {
        if (p)
            Release(p);
    }
};

inline void unrefObject(gpointer p) { gst_object_unref(p); }
inline void unrefCaps(GstCaps *p) { gst_caps_unref(p); }
inline void unrefSample(GstSample *p) { gst_sample_unref(p); }
inline void unrefMessage(GstMessage *p) { gst_message_unref(p); }
inline void unrefBuffer(GstBuffer *p) { gst_buffer_unref(p); }
inline void freeError(GError *p) { g_error_free(p); }
inline void freeString(gchar *p) { g_free(p); }
inline void freeStructure(GstStructure *p) { gst_structure_free(p); }
inline void freeConverter(GstVideoConverter *p) { gst_video_converter_free(p); }
} // namespace detail

template <typename T>
using GstObjectPtr = std::unique_ptr<T, detail::GstRelease<&detail::unrefObject>>;

using GstElementPtr = GstObjectPtr<GstElement>;
using GstBusPtr = GstObjectPtr<GstBus>;
using GstPadPtr = GstObjectPtr<GstPad>;
using GstDevicePtr = GstObjectPtr<GstDevice>;
using GstDeviceMonitorPtr = GstObjectPtr<GstDeviceMonitor>;
using GstClockPtr = GstObjectPtr<GstClock>;
using GstCapsPtr = std::unique_ptr<GstCaps, detail::GstRelease<&detail::unrefCaps>>;
using GstSamplePtr = std::unique_ptr<GstSample, detail::GstRelease<&detail::unrefSample>>;
using GstMessagePtr = std::unique_ptr<GstMessage, detail::GstRelease<&detail::unrefMessage>>;
using GstBufferPtr = std::unique_ptr<GstBuffer, detail::GstRelease<&detail::unrefBuffer>>;
using GErrorPtr = std::unique_ptr<GError, detail::GstRelease<&detail::freeError>>;
using GCharPtr = std::unique_ptr<gchar, detail::GstRelease<&detail::freeString>>;
// Takes over a structure no one else owns (gst_structure_new's); structures
// have no references, so hand it on with release() to a call that takes it.
using GstStructurePtr = std::unique_ptr<GstStructure, detail::GstRelease<&detail::freeStructure>>;
// Takes over what gst_video_converter_new returns; converters have no references.
using GstVideoConverterPtr = std::unique_ptr<GstVideoConverter, detail::GstRelease<&detail::freeConverter>>;

// A new owning reference to an object someone else holds (a bin's child, a
// device in a list). Floating references are sunk, so the pointer always owns
// exactly one full reference.
template <typename T>
GstObjectPtr<T> takeRef(T *object)
{
    return GstObjectPtr<T>(object ? static_cast<T *>(gst_object_ref_sink(object)) : nullptr);
}

// For functions that hand back a reference the caller owns (not floating).
template <typename T>
GstObjectPtr<T> adopt(T *object)
{
    return GstObjectPtr<T>(object);
}

inline GstCapsPtr refCaps(GstCaps *caps) { return GstCapsPtr(caps ? gst_caps_ref(caps) : nullptr); }
inline GstSamplePtr refSample(GstSample *sample)
{
    return GstSamplePtr(sample ? gst_sample_ref(sample) : nullptr);
}

} // namespace dunel::capture
