// The ownership wraps: which reference a pointer holds (taken over or added),
// that a mapping is undone exactly when it was made, and that a list of
// objects gives every reference back.

#include "device/gst_runtime.h"
#include "handles/glib_list.h"
#include "handles/gst_mapping.h"
#include "handles/gst_ptr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using dunel::capture::GstCapsPtr;
using dunel::capture::GstElementPtr;
using dunel::capture::GstObjectList;
using dunel::capture::GstObjectPtr;
using dunel::capture::HasRef;
using dunel::capture::MappedBuffer;
using dunel::capture::MappedVideoFrame;
using dunel::capture::NeedsRef;

int refs(gpointer object) { return static_cast<int>(GST_OBJECT_REFCOUNT_VALUE(object)); }
int refs(GstMiniObject *object) { return GST_MINI_OBJECT_REFCOUNT_VALUE(object); }

TEST(GstRef, HasRefTakesOverAFloatingOrFullReferenceAndNeedsRefAddsOne)
{
    dunel::capture::initGStreamer();
    // A new element is floating: taken over, it is sunk into our one
    // reference, not given a second.
    GstElementPtr bin(gst_bin_new(nullptr), HasRef);
    EXPECT_FALSE(g_object_is_floating(bin.get()));
    EXPECT_EQ(refs(bin.get()), 1);

    GstElement *child = gst_element_factory_make("identity", "child");
    ASSERT_TRUE(child);
    gst_bin_add(GST_BIN(bin.get()), child); // the bin sinks the child
    ASSERT_EQ(refs(child), 1);
    {
        // gst_bin_get_by_name hands back a full reference: taken over, not added to.
        const GstElementPtr found(gst_bin_get_by_name(GST_BIN(bin.get()), "child"), HasRef);
        EXPECT_EQ(refs(child), 2);
        GstElementPtr kept(child, NeedsRef);
        EXPECT_EQ(refs(child), 3);
        const GstElementPtr moved = std::move(kept);
        EXPECT_EQ(refs(child), 3) << "a move hands the reference on";
    }
    EXPECT_EQ(refs(child), 1) << "every reference the pointers held is given back";

    // A full reference to an object nobody else holds (a device monitor is
    // not floating): HasRef must not add to it, or the monitor never goes.
    GstObjectPtr<GstDeviceMonitor> monitor(gst_device_monitor_new(), HasRef);
    EXPECT_EQ(refs(monitor.get()), 1);
    monitor.reset(GST_DEVICE_MONITOR(g_object_ref(monitor.get())), HasRef);
    EXPECT_EQ(refs(monitor.get()), 1) << "reset drops the old reference after taking the new";
}

TEST(GstRef, MiniObjectsAreTakenOverOrAddedTo)
{
    dunel::capture::initGStreamer();
    GstCapsPtr caps(gst_caps_new_empty_simple("video/x-raw"), HasRef);
    GstMiniObject *object = GST_MINI_OBJECT_CAST(caps.get());
    EXPECT_EQ(refs(object), 1);
    {
        const GstCapsPtr shared(caps.get(), NeedsRef);
        EXPECT_EQ(refs(object), 2);
    }
    EXPECT_EQ(refs(object), 1);
    const GstCapsPtr none(nullptr, NeedsRef);
    EXPECT_FALSE(none);
}

// Memory whose maps are counted and can be refused, to see what a mapping
// type does with a map that failed.
struct CountingAllocator {
    GstAllocator parent;
    int maps;
    int unmaps;
    gboolean refuse;
};

struct CountingMemory {
    GstMemory memory;
    guint8 *bytes;
};

CountingAllocator *countsOf(GstMemory *memory) { return reinterpret_cast<CountingAllocator *>(memory->allocator); }

GType countingAllocatorType()
{
    static const GType type = g_type_register_static_simple(
        GST_TYPE_ALLOCATOR, "DunelTestCountingAllocator", sizeof(GstAllocatorClass),
        [](gpointer klass, gpointer) {
            auto *allocator = GST_ALLOCATOR_CLASS(klass);
            allocator->alloc = [](GstAllocator *self, gsize size, GstAllocationParams *) -> GstMemory * {
                auto *memory = new CountingMemory{{}, new guint8[size]{}};
                gst_memory_init(&memory->memory, GstMemoryFlags(0), self, nullptr, size, 0, 0, size);
                return &memory->memory;
            };
            allocator->free = [](GstAllocator *, GstMemory *memory) {
                auto *counted = reinterpret_cast<CountingMemory *>(memory);
                delete[] counted->bytes;
                delete counted;
            };
        },
        sizeof(CountingAllocator),
        [](GTypeInstance *instance, gpointer) {
            auto *allocator = reinterpret_cast<GstAllocator *>(instance);
            allocator->mem_type = "DunelTestCounting";
            allocator->mem_map = [](GstMemory *memory, gsize, GstMapFlags) -> gpointer {
                CountingAllocator *counts = countsOf(memory);
                if (counts->refuse)
                    return nullptr;
                ++counts->maps;
                return reinterpret_cast<CountingMemory *>(memory)->bytes;
            };
            allocator->mem_unmap = [](GstMemory *memory) { ++countsOf(memory)->unmaps; };
            // A memory that cannot be mapped cannot be copied for a map either.
            allocator->mem_copy = [](GstMemory *, gssize, gssize) -> GstMemory * { return nullptr; };
        },
        GTypeFlags(0));
    return type;
}

// Also counts GStreamer's complaints: an unmap of a map that never was is
// refused with a critical on the way.
class Mapping : public testing::Test {
protected:
    void SetUp() override
    {
        dunel::capture::initGStreamer();
        handler_ = g_log_set_handler(
            "GStreamer", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
            [](const gchar *, GLogLevelFlags, const gchar *message, gpointer complaints) {
                static_cast<std::vector<std::string> *>(complaints)->emplace_back(message);
            },
            &complaints_);
    }
    void TearDown() override
    {
        g_log_remove_handler("GStreamer", handler_);
        EXPECT_TRUE(complaints_.empty()) << complaints_.front();
    }

    // A buffer of one counted memory of that size.
    GstBuffer *buffer(gsize size)
    {
        buffer_.reset(gst_buffer_new(), HasRef);
        gst_buffer_append_memory(buffer_.get(), gst_allocator_alloc(allocator_.get(), size, nullptr));
        return buffer_.get();
    }
    CountingAllocator &counts() { return *reinterpret_cast<CountingAllocator *>(allocator_.get()); }
    int bufferRefs() { return refs(GST_MINI_OBJECT_CAST(buffer_.get())); }

    GstObjectPtr<GstAllocator> allocator_{GST_ALLOCATOR(g_object_new(countingAllocatorType(), nullptr)), HasRef};
    dunel::capture::GstBufferPtr buffer_;
    std::vector<std::string> complaints_;
    guint handler_ = 0;
};

TEST_F(Mapping, ABufferIsUnmappedOnceWhenItWasMappedAndNeverWhenTheMapFailed)
{
    GstBuffer *bytes = buffer(64);
    {
        MappedBuffer map(bytes, GST_MAP_WRITE);
        ASSERT_TRUE(map);
        EXPECT_EQ(map.size(), 64u);
        map.data()[0] = 7;
        EXPECT_EQ(bufferRefs(), 2) << "a mapping keeps its buffer alive";
    }
    EXPECT_EQ(counts().maps, 1);
    EXPECT_EQ(counts().unmaps, 1);
    EXPECT_EQ(bufferRefs(), 1);

    counts().refuse = TRUE;
    {
        const MappedBuffer map(bytes, GST_MAP_READ);
        EXPECT_FALSE(map);
        EXPECT_EQ(bufferRefs(), 1);
    }
    EXPECT_EQ(counts().unmaps, 1) << "a failed map must not be unmapped";
    EXPECT_FALSE(MappedBuffer(nullptr, GST_MAP_READ));
}

TEST_F(Mapping, AVideoFrameIsUnmappedOnceWhenItWasMappedAndNeverWhenTheMapFailed)
{
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, 4, 2);
    struct Case {
        const char *what;
        gsize bytes;
        gboolean refuse;
        bool mapped;
    };
    const std::vector<Case> cases = {
        {"a whole frame", GST_VIDEO_INFO_SIZE(&info), FALSE, true},
        {"a buffer too small for the frame", GST_VIDEO_INFO_SIZE(&info) - 1, FALSE, false},
        {"memory that refuses the map", GST_VIDEO_INFO_SIZE(&info), TRUE, false},
    };
    for (const Case &c : cases) {
        GstBuffer *pixels = buffer(c.bytes);
        counts().maps = counts().unmaps = 0;
        counts().refuse = c.refuse;
        {
            const MappedVideoFrame frame(info, pixels, GST_MAP_READ);
            EXPECT_EQ(static_cast<bool>(frame), c.mapped) << c.what;
            if (frame) {
                EXPECT_EQ(frame.width(), 4) << c.what;
            }
        }
        EXPECT_EQ(counts().unmaps, counts().maps) << c.what;
        EXPECT_EQ(bufferRefs(), 1) << c.what;
    }
}

TEST(GstObjectList, WalksTheListInOrderAndGivesEveryReferenceBack)
{
    dunel::capture::initGStreamer();
    const GstElementPtr first(gst_element_factory_make("identity", nullptr), HasRef);
    const GstElementPtr second(gst_element_factory_make("identity", nullptr), HasRef);
    // As gst_device_monitor_get_devices hands one over: a reference per element.
    GList *list = g_list_append(nullptr, gst_object_ref(first.get()));
    list = g_list_append(list, gst_object_ref(second.get()));
    {
        const GstObjectList<GstElement> elements(list);
        std::vector<GstElement *> walked;
        for (GstElement *element : elements)
            walked.push_back(element);
        EXPECT_EQ(walked, (std::vector<GstElement *>{first.get(), second.get()}));
        EXPECT_FALSE(elements.empty());
        EXPECT_EQ(refs(first.get()), 2);
    }
    EXPECT_EQ(refs(first.get()), 1);
    EXPECT_EQ(refs(second.get()), 1);
    EXPECT_TRUE(GstObjectList<GstElement>(nullptr).empty());
}

} // namespace
