#pragma once

// A camera whose picture the test knows: a GStreamer pipeline writes one
// still picture, over and over, into a v4l2loopback output node, which then
// shows up as a capture device. Used inside the test VM (tests/vm, --loopback).

#include "handles/gst_ptr.h"

#include <gst/app/gstappsrc.h>

#include <QByteArray>
#include <QImage>
#include <QString>

#include <string>

// The picture (even width) as YUY2 in ITU-R BT.601's limited range, each
// value rounded from the exact equations, the colour of each pair of
// columns their mean.
QByteArray yuy2FromPicture(const QImage &picture);

class LoopbackWriter {
public:
    enum class Encoding {
        Jpeg, // an MJPEG camera: every frame is the picture as one JPEG (Qt's encoder)
        Yuy2, // a raw camera: the picture as yuy2FromPicture() gives it
    };

    // Starts writing picture (any size, any QImage format) into node at fps
    // frames per second. ready() tells whether the node has turned into a
    // capture device (with exclusive_caps=1 it does only while a writer
    // streams); error() says why not.
    LoopbackWriter(const QString &node, const QImage &picture, Encoding encoding, int fps = 15);
    ~LoopbackWriter();

    LoopbackWriter(const LoopbackWriter &) = delete;
    LoopbackWriter &operator=(const LoopbackWriter &) = delete;

    bool ready() const { return error_.empty(); }
    const std::string &error() const { return error_; }

    // Jpeg only: the bytes of every frame written, exactly as the device gets
    // them.
    QByteArray writtenJpeg() const;

private:
    static void onNeedData(GstAppSrc *source, guint length, gpointer self);

    int fps_;
    QByteArray jpeg_;
    dunel::capture::GstBufferPtr frame_;
    guint64 written_ = 0; // streaming thread only
    dunel::capture::GstElementPtr pipeline_;
    std::string error_;
};
