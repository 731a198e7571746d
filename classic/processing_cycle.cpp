#include "classic/processing_cycle.h"

#include "classic/video_cap.h"
#include "classic/frame_window.h"
#include "classic/row_profile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <chrono>

namespace dunel::classic {

capture::GrabbedFrame runTick(classic::VideoCap &videoCap, QImage &plot)
{
    const auto tickTime = std::chrono::system_clock::now();
    videoCap.grabToClipboard();
    // Read once: while this process owns the selection the data is our own
    // and its QImage is shared, not copied. Another program can still take
    // the clipboard between the grab and this read; then there is no frame
    // to show, and the tick ends as a failed grab would.
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    const QImage picture = mime && mime->hasImage() ? qvariant_cast<QImage>(mime->imageData()) : QImage();
    if (picture.isNull())
        throw capture::CaptureError("The clipboard held no picture after the grab: another program took it.");
    FrameWindow &frameWindow = FrameWindow::instance();
    frameWindow.setPicture(picture);
    const RowSamples samples =
        sampleRow([&frameWindow](float x, float y) { return frameWindow.colourAt(x, y); });
    drawProfile(plot, samples);

    capture::GrabbedFrame frame = videoCap.lastGrab();
    if (frame.image.isNull())
        frame.time = tickTime;
    frame.image = picture;
    return frame;
}

} // namespace dunel::classic
