#pragma once

class QImage;


namespace dunel::classic {

class VideoCap;

// One tick of the cycle: the component grabs to the clipboard, the
// clipboard's picture becomes the frame window's, and row 120 of what the
// frame window shows is drawn into plot. Nothing is carried from one tick to
// the next. A grab that fails, or a clipboard without a picture after it,
// throws CaptureError before the frame window or plot change.
void runTick(classic::VideoCap &videoCap, QImage &plot);

} // namespace dunel::classic
