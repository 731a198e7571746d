#pragma once

class QImage;

namespace dunel::capture {
class VideoCap;
}

namespace dunel::cycle {

// One tick of the cycle: the component grabs to the clipboard, the
// clipboard's picture becomes the frame window's (none if it holds no
// picture), and row 120 of what the frame window shows is drawn into plot.
// Nothing is carried from one tick to the next.
void runTick(capture::VideoCap &videoCap, QImage &plot);

} // namespace dunel::cycle
