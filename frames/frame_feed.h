#pragma once

#include "frames/grabbed_frame.h"

#include <QObject>

namespace dunel::capture {

// The frames the program grabs, for everything that measures or records
// them: one grabbed() per grab, in the order grabbed, on the thread that
// publishes (the GUI thread). A consumer connects to grabbed() and needs
// nothing else of where the frames come from; one that acts between grabs
// (a save on the user's request) reads last().
class FrameFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Hands frame to every consumer. A null image is no frame: nothing is
    // sent and last() stays.
    void publish(const GrabbedFrame &frame);
    // The last frame published; a null image before the first.
    const GrabbedFrame &last() const { return last_; }

signals:
    void grabbed(const dunel::capture::GrabbedFrame &frame);

private:
    GrabbedFrame last_;
};

} // namespace dunel::capture
