#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <set>

namespace dunel::capture {

// GStreamer 1.22's v4l2src leaves its buffer pool behind at every stream
// stop, and with it the pool's duplicate of the device's descriptor: the
// process keeps the device open for good (an unplugged camera cannot come
// back, its driver cannot be unloaded) and gains one more handle on it per
// start. Neither another teardown order nor reusing the element avoids it.
//
// The watch notes which handles this process has on a device before a stream
// starts. Once the stream has stopped, every handle on that device that has
// appeared since and is not the program's own (V4l2Node) is a stray: it is
// pointed at /dev/null, so the device is let go while the descriptor number
// stays taken (whoever holds it may still close it, harmlessly). A GStreamer
// without the leak leaves no stray, and then nothing happens.
//
// To re-test on a newer GStreamer: disable the release and run replug_vivid
// (the driver must unload after the stream stops), or watch releaseStrays()
// return 0 after a stop on a real camera; then this watch can go.
class StrayHandleWatch {
public:
    // Inactive when node is not a character device.
    explicit StrayHandleWatch(const QByteArray &node);

    // Returns how many handles were let go.
    int releaseStrays() const;

    // This process's handles on the device of node (any path to it).
    static std::set<int> handlesOn(dev_t device);

private:
    dev_t device_ = 0;
    bool active_ = false;
    std::set<int> before_;
};

} // namespace dunel::capture
