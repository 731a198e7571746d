#pragma once

#include "handles/gst_ptr.h"
#include "test_pattern/media_file.h"

#include <gst/app/gstappsink.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace dunel::capture {

// A live source delivering the picture of file (a picture) as BGRx at its
// natural size, 30 times a second: the same buffer every frame.
GstElementPtr makePictureSource(const MediaFile &file);

// A video file as a live camera that loops: the file is decoded in a
// pipeline of its own, paced by its timestamps, and each decoded frame is
// handed to the source element (an appsrc that drops an older frame no one
// took). At the end it starts again from the beginning; a decoding fault
// goes to the source element's pipeline as that element's error. Made per
// stream, destroyed after the stream that holds source() has stopped.
class VideoFeed {
public:
    explicit VideoFeed(const MediaFile &file);
    ~VideoFeed();

    VideoFeed(const VideoFeed &) = delete;
    VideoFeed &operator=(const VideoFeed &) = delete;

    // A new reference to the source element, for the capture pipeline.
    GstElementPtr source() const;
    // Starts decoding; frames before the capture pipeline plays are dropped.
    void start();

private:
    static GstFlowReturn onSample(GstAppSink *sink, gpointer self);
    static void onEnd(GstAppSink *sink, gpointer self);
    static GstBusSyncReply onMessage(GstBus *bus, GstMessage *message, gpointer self);
    void loopAtEnds();

    GstElementPtr source_;
    GstElementPtr pipeline_;
    GstBusPtr bus_;
    GstElement *sink_ = nullptr;

    std::mutex lock_;
    std::condition_variable wake_;
    bool ended_ = false;
    bool stopping_ = false;
    std::thread looper_;
};

} // namespace dunel::capture
