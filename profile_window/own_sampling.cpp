#include "profile_window/own_sampling.h"

#include "profile_window/profile_window.h"

#include <algorithm>

namespace dunel::profile_window {
namespace {

// How often a window whose ticks feed it looks whether they still do, and
// the interval of a paused cycle (0 ms), which gives none of its own.
constexpr std::chrono::milliseconds idleCheck{100};
// A cycle of 1 ms would have the window read bands as fast as it can turn.
constexpr std::chrono::milliseconds shortestInterval{10};

} // namespace

OwnSampling::OwnSampling(MeasuredSource &source, std::function<profile::ProfileRegion()> region, QObject *parent)
    : QObject(parent)
    , source_(source)
    , region_(std::move(region))
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &OwnSampling::onTimer);
}

void OwnSampling::setEnabled(bool enabled)
{
    if (!enabled) {
        timer_.stop();
        return;
    }
    if (!timer_.isActive())
        timer_.start(idleCheck);
}

std::optional<capture::FrameBand> OwnSampling::sampleNow()
{
    if (source_.ticksFeed())
        return std::nullopt;
    const profile::ProfileRegion region = region_();
    capture::FrameBand band = source_.grabBand([region](QSize frame) {
        const profile::RowSpan rows = profile::rowsRead(region, frame.height());
        return capture::BandSpan{rows.first, rows.end};
    });
    // A frame counted by the stream is sampled once, as a tick faster than
    // the camera would only weigh it twice in the averages.
    if (!band.isValid() || band.rows.isNull() || (band.sequence != 0 && band.sequence == lastSequence_))
        return std::nullopt;
    lastSequence_ = band.sequence;
    return band;
}

void OwnSampling::onTimer()
{
    if (auto band = sampleNow())
        emit sampled(*band);
    const auto interval = source_.ticksFeed() ? idleCheck : source_.cycleInterval();
    timer_.setInterval(interval.count() <= 0 ? idleCheck : std::max(interval, shortestInterval));
}

} // namespace dunel::profile_window
