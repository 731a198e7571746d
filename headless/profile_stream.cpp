/*
 * Runs a profile stream as a chain of single ticks: each one grabs a picture or a band of rows,
 * turns it into values, writes one line and arms the timer for the next. start() writes the
 * header, resets the schedule and runs the first tick itself; later ticks come from the timer. The
 * endings all go through finish(), so after a false return from write() the caller only has to
 * return. Reader, metrics and trends must be set before start(), because the header and the lines
 * are built from the same settings.
 */
#include "headless/profile_stream.h"

#include "capture/capture_session.h"
#include "measure/profile.h"
#include "mqtt/publisher.h"
#include "output/metrics_columns.h"
#include "output/trend_columns.h"
#include "trends/trend_values.h"

namespace dunel::profile {

using Clock = TickSchedule::Clock;

ProfileStream::ProfileStream(capture::CaptureSession &session, LineOutput &sink, const Settings &settings,
                             QObject *parent)
    : QObject(parent)
    , session_(session)
    , sink_(sink)
    , settings_(settings)
    , schedule_(Clock::now(), settings.interval)
{
    connect(&timer_, &TickTimer::fired, this, &ProfileStream::tick);
    // If the session fails during a grab, this message is kept: finish() ignores the vaguer "no
    // picture" that tick() would report afterwards.
    connect(&session_, &capture::CaptureSession::failed, this, [this](const QString &message) { finish(1, message); });
}

void ProfileStream::addTrends(std::vector<trends::Trend> trends, const trends::TrendAxis &axis, bool only)
{
    trends_ = std::move(trends);
    trendAxis_ = axis;
    trendsOnly_ = only;
}

void ProfileStream::start(const StreamDescription &description)
{
    std::string header = trendsOnly_ ? trendsOnlyHeader(settings_.format, description)
                                     : streamHeader(settings_.format, description, extras_);
    // Metric columns come before trend columns here, and tick() must append their values in the
    // same order or the header no longer matches the lines.
    if (metrics_)
        header = withMetricColumns(settings_.format, std::move(header));
    if (trendAxis_)
        header = withTrendColumns(settings_.format, std::move(header), trends_, *trendAxis_);
    if (!write(header))
        return;
    if (publisher_)
        publisher_->setMetadata(header);
    // The grid starts once the camera delivers (its first frame can take a
    // while), so the first line is not late by that wait.
    session_.grabBand(bandRows());
    // Replaces the schedule made in the constructor, so due(0), from which the duration is
    // counted, moves to this moment too.
    schedule_ = TickSchedule(Clock::now(), settings_.interval);
    tick_ = 0;
    tick();
}

void ProfileStream::stop()
{
    finish(0);
}

void ProfileStream::tick()
{
    // The stream can end before a tick gets here, for example when the camera fails while start()
    // waits for its first band.
    if (done_)
        return;
    if (!session_.isStreaming()) {
        finish(1, QStringLiteral("the camera stopped delivering pictures"));
        return;
    }
    // A reader of the light's numbers works on the whole picture; the plain
    // profile reads only its band.
    capture::GrabbedFrame whole;
    capture::FrameBand band;
    if (reader_) {
        whole = session_.grabFrame();
    } else {
        band = session_.grabBand(bandRows());
        // A skipped tick does not raise lines_, so a count of 10 still yields 10 written lines;
        // the duration is still checked in scheduleAfter().
        if (band.undecodable) {
            // The newest frame does not decode and no earlier one stands in:
            // this tick has nothing to sample (the session tells the damage).
            scheduleAfter(tick_);
            return;
        }
    }
    if (reader_ ? whole.image.isNull() : !band.isValid()) {
        finish(1, QStringLiteral("no picture from the camera"));
        return;
    }
    ProfileSample sample;
    const auto now = Clock::now();
    // Set once, after the first usable grab, so the first line has a sinceFirst of 0 and the wait
    // for the camera is not in it.
    if (!firstLine_)
        firstLine_ = now;
    sample.time = std::chrono::system_clock::now();
    sample.sinceFirst = now - *firstLine_;
    sample.sequence = reader_ ? whole.sequence : band.sequence;
    if (reader_) {
        auto read = reader_(whole.image);
        if (auto *why = std::get_if<QString>(&read)) {
            finish(1, *why);
            return;
        }
        sample.values = std::move(std::get<std::vector<std::optional<double>>>(read));
    } else {
        sample.values = sampleProfile(band.rows, band.firstRow, band.frameSize.height(), settings_.region);
    }
    std::vector<std::optional<double>> trendValues;
    if (trendAxis_)
        trendValues = trends::trendValues(trends_, *trendAxis_, measure::toProfile(sample.values));
    // The values can be dropped only now, since the trends above were computed from them.
    if (trendsOnly_)
        sample.values.clear();
    std::string line = sampleLine(settings_.format, sample);
    if (metrics_)
        line = withMetrics(settings_.format, std::move(line), sample, settings_.region, *metrics_);
    if (trendAxis_)
        line = withTrends(settings_.format, std::move(line), trends_, trendValues);
    if (!write(line))
        return;
    if (publisher_)
        publisher_->publishLine(line);
    // Counted after a successful write. With a count of 3, the third line makes lines_ 3 and the
    // stream ends without arming the timer again.
    ++lines_;
    if (settings_.count && lines_ >= *settings_.count) {
        finish(0);
        return;
    }
    scheduleAfter(tick_);
}

// The frame height is known only at the grab, so this returns a function that works out the rows
// then. It holds its own copy of the region and does not depend on this object.
capture::BandRows ProfileStream::bandRows() const
{
    return [region = settings_.region](QSize frame) {
        const RowSpan rows = rowsRead(region, frame.height());
        return capture::BandSpan{rows.first, rows.end};
    };
}

void ProfileStream::scheduleAfter(std::int64_t done)
{
    const auto now = Clock::now();
    tick_ = schedule_.nextAfter(done, now);
    const auto due = schedule_.due(tick_);
    // The end is exclusive: with an interval of 100 ms and a duration of 1000 ms, tick 10 would be
    // due at 1000 ms and is not run, which leaves ticks 0 to 9. Ending here also avoids waiting
    // for a tick that would write nothing.
    if (settings_.duration && due >= schedule_.due(0) + *settings_.duration) {
        finish(0);
        return;
    }
    timer_.armAt(due);
}

bool ProfileStream::write(const std::string &text)
{
    switch (sink_.write(text)) {
    case LineOutput::Result::Written:
        return true;
    case LineOutput::Result::ReaderGone:
    case LineOutput::Result::Interrupted:
        // A reader that went away, as when a pipe is closed early, is a normal end and gives 0.
        finish(0);
        return false;
    case LineOutput::Result::Failed:
        finish(1, QStringLiteral("cannot write the output: ") + sink_.error());
        return false;
    }
    return false;
}

// The first call decides the exit code and message. done_ is set before the signal goes out, so a
// slot that calls stop() cannot emit finished() a second time.
void ProfileStream::finish(int exitCode, const QString &message)
{
    if (done_)
        return;
    done_ = true;
    timer_.stop();
    emit finished(exitCode, message);
}

} // namespace dunel::profile
