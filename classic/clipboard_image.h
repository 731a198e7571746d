#pragma once

class QImage;

namespace dunel::classic {

// Puts image on the system clipboard. On return this process owns the
// clipboard with image on it; when another program keeps the selection
// despite a current timestamp, it throws CaptureError instead.
void putImageOnClipboard(const QImage &image);

} // namespace dunel::classic
