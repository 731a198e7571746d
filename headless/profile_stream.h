#pragma once

#include "output/line_sink.h"
#include "output/profile_lines.h"
#include "headless/profile_options.h"
#include "headless/tick_schedule.h"
#include "headless/tick_timer.h"
#include "measure/calibration.h"
#include "frames/frame_band.h"
#include "trends/trend.h"
#include "trends/trend_axis.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace dunel::capture {
class CaptureSession;
}
namespace dunel::mqtt {
class Publisher;
}

namespace dunel::profile {

// The ticks of `dunel profile`: on an absolute schedule, the session's newest
// frame is sampled and written as one whole line. Ends through finished():
// 0 when the count or the duration is reached, the reader went away,
// stop() was called or a stop request ended a wait for the output; 1 when the camera fails or the output cannot be
// written, with the reason in one line.
class ProfileStream : public QObject {
    Q_OBJECT
public:
    struct Settings {
        std::chrono::milliseconds interval{100};
        std::optional<std::int64_t> count;
        std::optional<std::chrono::milliseconds> duration;
        ProfileRegion region;
        OutputFormat format = OutputFormat::Csv;
    };

    ProfileStream(capture::CaptureSession &session, LineOutput &sink, const Settings &settings,
                  QObject *parent = nullptr);

    // From then on each line gets the colour metrics of its values, read on
    // this calibration (before start()).
    void addMetrics(const measure::Calibration &calibration) { metrics_ = calibration; }
    // Reads each line's values instead of the region's codes (before
    // start()); a string ends the stream with 1 and says why.
    using Reader = std::function<std::variant<std::vector<std::optional<double>>, QString>(const QImage &)>;
    void setReader(Reader reader, HeaderExtras extras)
    {
        reader_ = std::move(reader);
        extras_ = std::move(extras);
    }
    // What the header says beyond the stream's description, such as the
    // wavelength of each column (before start()).
    void setHeaderExtras(HeaderExtras extras) { extras_ = std::move(extras); }
    // From then on each line gets these trends' values, their ranges read
    // on axis; only: the lines hold the trends but not the values (before
    // start()).
    void addTrends(std::vector<trends::Trend> trends, const trends::TrendAxis &axis, bool only);
    // The header and each line written are published there too (before
    // start()); it must outlive the stream.
    void publishTo(mqtt::Publisher &publisher) { publisher_ = &publisher; }
    // Writes the header and runs the first tick at once.
    void start(const StreamDescription &description);
    // Ends the stream between two lines, with 0.
    void stop();

signals:
    void finished(int exitCode, const QString &message);

private:
    void tick();
    // The rows each line reads: only those are decoded or converted.
    capture::BandRows bandRows() const;
    void scheduleAfter(std::int64_t done);
    void finish(int exitCode, const QString &message = {});
    // False when the line could not be written (the stream has finished).
    bool write(const std::string &text);

    capture::CaptureSession &session_;
    LineOutput &sink_;
    Settings settings_;
    std::optional<measure::Calibration> metrics_;
    Reader reader_;
    HeaderExtras extras_;
    std::vector<trends::Trend> trends_;
    std::optional<trends::TrendAxis> trendAxis_;
    bool trendsOnly_ = false;
    mqtt::Publisher *publisher_ = nullptr;
    TickSchedule schedule_;
    TickTimer timer_;
    std::int64_t tick_ = 0;
    std::int64_t lines_ = 0;
    std::optional<TickSchedule::Clock::time_point> firstLine_;
    bool done_ = false;
};

} // namespace dunel::profile
