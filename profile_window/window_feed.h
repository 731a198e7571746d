#pragma once

#include "measure/calibration.h"
#include "measure/profile.h"
#include "output/profile_lines.h"
#include "serve/listen_address.h"
#include "serve/stream_control.h"
#include "trends/trend.h"
#include "trends/trend_axis.h"

#include <QObject>
#include <QSize>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dunel::capture {
class ControlDevice;
}
namespace dunel::serve {
class AccessToken;
class LiveFeed;
class ProfileServer;
} // namespace dunel::serve

namespace dunel::profile_window {

// The trends of one profile as the trends panel read them.
struct TrendReading {
    const std::vector<trends::Trend> &trends;
    const trends::TrendAxis &axis;
    const std::vector<std::optional<double>> &values;
};

// "Serve on the network": the profiles the window samples, served as
// `dunel serve` serves its stream (the page, the WebSocket feed, the newest
// line), in the JSON lines of `dunel profile`: a metadata object (with each
// column's wavelength when the window is calibrated), again whenever the
// region, the frame size, the calibration or the trends change, then one
// line per frame the window measures. Commands with the token stop and start the
// lines and set a camera control; the lines come at the main window's
// interval, so the interval command is refused.
class WindowFeed : public QObject, public serve::StreamControl {
    Q_OBJECT
public:
    struct Window {
        // The device and format; asked only when a metadata object is due.
        std::function<profile::StreamDescription()> description;
        // Throws capture::CaptureError when the controls cannot be reached.
        std::function<std::unique_ptr<capture::ControlDevice>()> controls;
    };

    explicit WindowFeed(Window window, QObject *parent = nullptr);
    ~WindowFeed() override;

    // Beyond loopback only with a token file, whose token then guards the
    // reading as well; without one a token for commands is made. Nothing,
    // or why not in one line.
    std::optional<QString> listen(const serve::ListenAddress &address, const QString &tokenFile);
    // "http://127.0.0.1:8765/"; empty until it listens.
    QString url() const;
    // Only once it listens.
    const serve::AccessToken &token() const;

    // One profile the window sampled from a frame of frameSize: a value per
    // column of region, from its first, NaN where the frame has none; units:
    // what the values are, as the metadata of `dunel profile --linear` says
    // it ("units", "tone_curve"), none for the camera's codes.
    void sampled(QSize frameSize, const profile::ProfileRegion &region, const measure::Profile &values,
                 std::chrono::system_clock::time_point time, std::optional<std::uint64_t> sequence,
                 const std::optional<measure::Calibration> &calibration,
                 const std::vector<std::pair<std::string, QString>> &units, const std::optional<TrendReading> &trends);

    QJsonObject status() const override;
    QString start() override;
    QString stop() override;
    QString setInterval(qint64 milliseconds) override;
    QString setControl(const QString &name, const QString &value) override;

signals:
    // One line for the log: a refused request, a dropped client, a refused
    // command.
    void notice(const QString &line);

private:
    Window window_;
    std::unique_ptr<serve::LiveFeed> feed_;
    std::unique_ptr<serve::ProfileServer> server_;
    bool streaming_ = true;
    // What the last metadata object was written for; none: a new stream.
    std::optional<std::string> streamKey_;
    profile::StreamDescription described_;
    std::chrono::steady_clock::time_point first_;
};

} // namespace dunel::profile_window
