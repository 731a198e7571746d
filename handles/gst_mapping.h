#pragma once

// A buffer's memory, or a video frame's planes, mapped for as long as the
// object lives. Only a map that succeeded is unmapped: a failed one left
// nothing to undo, and GStreamer's unmap of it would act on a map that does
// not exist. Both keep their buffer alive while mapped, so the mapping never
// outlives the memory it points into.

#include "handles/gst_ptr.h"

#include <gst/video/video.h>

namespace dunel::capture {

class MappedBuffer {
public:
    // A null buffer is a failed map.
    MappedBuffer(GstBuffer *buffer, GstMapFlags flags)
    {
        // Mapped first: a reference of ours would make the buffer read-only
        // to a write map.
        if (buffer && gst_buffer_map(buffer, &map_, flags))
            buffer_.reset(buffer, NeedsRef);
    }
    ~MappedBuffer()
    {
        if (buffer_)
            gst_buffer_unmap(buffer_.get(), &map_);
    }
    MappedBuffer(const MappedBuffer &) = delete;
    MappedBuffer &operator=(const MappedBuffer &) = delete;

    explicit operator bool() const { return buffer_ != nullptr; }
    const guint8 *data() const { return map_.data; }
    guint8 *data() { return map_.data; }
    gsize size() const { return map_.size; }

private:
    GstBufferPtr buffer_;
    GstMapInfo map_{};
};

class MappedVideoFrame {
public:
    // The frame as info lays it out (a video meta on the buffer, as a source
    // that pads its rows attaches, overrides the strides). A null buffer, or
    // one too small for info, is a failed map.
    MappedVideoFrame(const GstVideoInfo &info, GstBuffer *buffer, GstMapFlags flags)
    {
        // gst_video_frame_map takes a reference to the buffer of its own,
        // and gst_video_frame_unmap drops it.
        mapped_ = buffer && gst_video_frame_map(&frame_, &info, buffer, flags);
    }
    ~MappedVideoFrame()
    {
        if (mapped_)
            gst_video_frame_unmap(&frame_);
    }
    MappedVideoFrame(const MappedVideoFrame &) = delete;
    MappedVideoFrame &operator=(const MappedVideoFrame &) = delete;

    explicit operator bool() const { return mapped_; }
    const GstVideoFrame &frame() const { return frame_; }
    GstVideoFrame &frame() { return frame_; }
    const GstVideoInfo &info() const { return frame_.info; }
    int width() const { return GST_VIDEO_FRAME_WIDTH(&frame_); }
    int height() const { return GST_VIDEO_FRAME_HEIGHT(&frame_); }

private:
    GstVideoFrame frame_{};
    bool mapped_ = false;
};

} // namespace dunel::capture
