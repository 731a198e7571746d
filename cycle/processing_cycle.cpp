#include "cycle/processing_cycle.h"

#include "videocap/video_cap.h"
#include "cycle/frame_window.h"
#include "cycle/row_profile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

namespace dunel::cycle {

void runTick(capture::VideoCap &videoCap, QImage &plot)
{
    videoCap.grabToClipboard();
    // image() shares the clipboard's own QImage while this process owns the
    // selection, so the frame is not copied here.
    FrameWindow &frameWindow = FrameWindow::instance();
    frameWindow.setPicture(QGuiApplication::clipboard()->image());
    const RowSamples samples =
        sampleRow([&frameWindow](float x, float y) { return frameWindow.colourAt(x, y); });
    drawProfile(plot, samples);
}

} // namespace dunel::cycle
