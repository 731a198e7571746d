#pragma once

// A GList of GStreamer objects that a call handed over together with one
// reference per element (gst_device_monitor_get_devices, a provider's
// devices): walked as a range of borrowed pointers, and freed with every
// reference when it goes. Keep an element beyond the list with
// GstObjectPtr<T>(element, NeedsRef).

#include "handles/gst_ptr.h"

#include <cstddef>
#include <iterator>

namespace dunel::capture {

template <typename T>
class GstObjectList {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T *;
        using difference_type = std::ptrdiff_t;
        using pointer = T **;
        using reference = T *;

        iterator() = default;
        explicit iterator(GList *item)
            : item_(item)
        {
        }
        T *operator*() const { return static_cast<T *>(item_->data); }
        iterator &operator++()
        {
            item_ = item_->next;
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator &other) const = default;

    private:
        GList *item_ = nullptr;
    };

    // Takes over the list and the references it holds.
    explicit GstObjectList(GList *list)
        : list_(list)
    {
    }
    ~GstObjectList() { g_list_free_full(list_, gst_object_unref); }
    GstObjectList(const GstObjectList &) = delete;
    GstObjectList &operator=(const GstObjectList &) = delete;

    iterator begin() const { return iterator(list_); }
    iterator end() const { return iterator(); }
    bool empty() const { return list_ == nullptr; }

private:
    GList *list_;
};

} // namespace dunel::capture
