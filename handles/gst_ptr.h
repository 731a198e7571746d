#pragma once

// Owning pointers for the GStreamer and GLib references this component holds.
// Every reference we take is wrapped at once, so an early return or an
// exception can never leak a pipeline, a buffer or a device.
//
// A pointer to a reference-counted object is filled only together with a
// RefMode, so the line that obtains a handle says whose reference it is:
//   GstPadPtr pad(gst_element_get_static_pad(e, "src"), HasRef);  // ours now
//   GstElementPtr kept(borrowed, NeedsRef);                        // one more
// HasRef takes over the reference the call handed back. A floating one (a
// new element, bin or pipeline) is sunk, which adds nothing: the pointer
// then holds the object's one full reference either way. NeedsRef adds a
// reference of our own to an object someone else keeps (a bin's child, an
// element handed in); a floating object stays floating for whoever made it.

#include <gst/gst.h>
#include <gst/video/video-converter.h>

#include <cstddef>
#include <memory>

namespace dunel::capture {

enum class RefMode { HasRef, NeedsRef };
inline constexpr RefMode HasRef = RefMode::HasRef;
inline constexpr RefMode NeedsRef = RefMode::NeedsRef;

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

// How each kind of handle is referenced: `adopt` makes the handed-back
// reference a full one, `add` takes another, `drop` lets ours go.
struct ObjectRefs {
    static void adopt(gpointer p)
    {
        if (g_object_is_floating(p))
            gst_object_ref_sink(p);
    }
    static void add(gpointer p) { gst_object_ref(p); }
    static void drop(gpointer p) { gst_object_unref(p); }
};

// Mini objects (caps, samples, buffers, messages) are never floating.
template <typename T>
struct MiniObjectRefs {
    static void adopt(T *) {}
    static void add(T *p) { gst_mini_object_ref(GST_MINI_OBJECT_CAST(p)); }
    static void drop(T *p) { gst_mini_object_unref(GST_MINI_OBJECT_CAST(p)); }
};

inline void freeError(GError *p) { g_error_free(p); }
inline void freeString(gchar *p) { g_free(p); }
inline void freeMemory(gpointer p) { g_free(p); }
inline void freeStructure(GstStructure *p) { gst_structure_free(p); }
inline void freeConverter(GstVideoConverter *p) { gst_video_converter_free(p); }
} // namespace detail

// An owning pointer to one reference. Moves like a unique_ptr; it is filled
// only with a RefMode (the constructor or reset), never from a bare pointer.
template <typename T, typename Refs>
class GstRef : public std::unique_ptr<T, detail::GstRelease<&Refs::drop>> {
    using Base = std::unique_ptr<T, detail::GstRelease<&Refs::drop>>;

public:
    constexpr GstRef() noexcept = default;
    constexpr GstRef(std::nullptr_t) noexcept {}
    GstRef(T *object, RefMode mode) noexcept
        : Base(claim(object, mode))
    {
    }

    void reset() noexcept { Base::reset(); }
    void reset(T *object, RefMode mode) noexcept { Base::reset(claim(object, mode)); }

private:
    static T *claim(T *object, RefMode mode) noexcept
    {
        if (object) {
            if (mode == RefMode::NeedsRef)
                Refs::add(object);
            else
                Refs::adopt(object);
        }
        return object;
    }
};

template <typename T>
using GstObjectPtr = GstRef<T, detail::ObjectRefs>;

using GstElementPtr = GstObjectPtr<GstElement>;
using GstBusPtr = GstObjectPtr<GstBus>;
using GstPadPtr = GstObjectPtr<GstPad>;
using GstDevicePtr = GstObjectPtr<GstDevice>;
using GstDeviceMonitorPtr = GstObjectPtr<GstDeviceMonitor>;
using GstClockPtr = GstObjectPtr<GstClock>;
using GstCapsPtr = GstRef<GstCaps, detail::MiniObjectRefs<GstCaps>>;
using GstSamplePtr = GstRef<GstSample, detail::MiniObjectRefs<GstSample>>;
using GstMessagePtr = GstRef<GstMessage, detail::MiniObjectRefs<GstMessage>>;
using GstBufferPtr = GstRef<GstBuffer, detail::MiniObjectRefs<GstBuffer>>;

// Plain allocations, not references: the pointer takes over what the call
// returned, and that is the only way to own one.
using GErrorPtr = std::unique_ptr<GError, detail::GstRelease<&detail::freeError>>;
using GCharPtr = std::unique_ptr<gchar, detail::GstRelease<&detail::freeString>>;
// Any other block GLib hands over to be freed with g_free (an array of
// borrowed pointers, as g_object_class_list_properties gives).
template <typename T>
using GMemoryPtr = std::unique_ptr<T, detail::GstRelease<&detail::freeMemory>>;
// Takes over a structure no one else owns (gst_structure_new's); hand it on
// with release() to a call that takes it.
using GstStructurePtr = std::unique_ptr<GstStructure, detail::GstRelease<&detail::freeStructure>>;
// Takes over what gst_video_converter_new returns.
using GstVideoConverterPtr = std::unique_ptr<GstVideoConverter, detail::GstRelease<&detail::freeConverter>>;

} // namespace dunel::capture
