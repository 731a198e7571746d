#pragma once

#include "handles/unique_fd.h"

#include <QByteArray>
#include <QString>

namespace dunel::capture {

// An open V4L2 device node, closed when it goes. Opened non-blocking and
// read-write, as a second handle beside a running stream must be.
class V4l2Node {
public:
    // Check isOpen(); openError() then says why not. The path is opened as
    // these bytes, without a round trip through text.
    explicit V4l2Node(const QByteArray &path);
    ~V4l2Node();
    V4l2Node(const V4l2Node &) = delete;
    V4l2Node &operator=(const V4l2Node &) = delete;

    bool isOpen() const { return fd_.isValid(); }
    int openError() const { return openError_; }
    int fd() const { return fd_.get(); }

    // ioctl, asked again when a signal interrupts it. -1 with errno on failure.
    int control(unsigned long request, void *argument) const;

    // Whether fd is the handle of a V4l2Node alive now (stray_handles.h
    // leaves those alone).
    static bool isOwnHandle(int fd);

private:
    UniqueFd fd_;
    int openError_ = 0;
};

QString systemErrorText(int error);

} // namespace dunel::capture
