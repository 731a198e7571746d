#pragma once

#include "frames/grabbed_frame.h"

class QImage;

namespace dunel::classic {

class VideoCap;

// One tick of the cycle: the component grabs to the clipboard, the
// clipboard's picture becomes the frame window's, and row 120 of what the
// frame window shows is drawn into plot. Nothing is carried from one tick to
// the next. A grab that fails, or a clipboard without a picture after it,
// throws CaptureError before the frame window or plot change.
//
// Returns the tick's frame for the frame feed: the picture the frame window
// now shows, with what the component knows of its grab (its number, time,
// device and format); from a component that keeps nothing of its grabs,
// the picture and the time of the tick alone.
capture::GrabbedFrame runTick(classic::VideoCap &videoCap, QImage &plot);

} // namespace dunel::classic
