#pragma once

#include "frames/frame_band.h"
#include "sampling/profile_sampling.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace dunel::profile_window {

class MeasuredSource;

// The profile window's own sampling while the cycle's ticks do not feed it
// (the cycle stopped or paused): at the cycle's interval, the rows the
// region reads of each new frame, through the band path (frames/frame_band.h),
// so a 1080p or 4K camera costs the window the decode of a few rows instead
// of a whole picture per profile. While the ticks feed the window it only
// looks again whether they still do. Off until switched on.
class OwnSampling : public QObject {
    Q_OBJECT
public:
    // source must outlive it; region gives the region as it is now.
    OwnSampling(MeasuredSource &source, std::function<profile::ProfileRegion()> region, QObject *parent = nullptr);

    void setEnabled(bool enabled);
    bool isEnabled() const { return timer_.isActive(); }

    // What the timer does: a band of a frame not sampled before, when the
    // ticks do not feed the window and the source gave one; nothing else.
    std::optional<capture::FrameBand> sampleNow();

signals:
    void sampled(const dunel::capture::FrameBand &band);

private:
    void onTimer();

    MeasuredSource &source_;
    std::function<profile::ProfileRegion()> region_;
    QTimer timer_;
    std::uint64_t lastSequence_ = 0;
};

} // namespace dunel::profile_window
