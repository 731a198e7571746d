/*
 * Turns each profile passed to sampled() into JSON lines and hands them to a LiveFeed, which a
 * ProfileServer sends to its clients. Until listen() has succeeded, or while stop() is in force,
 * sampled() drops what it gets. streamKey_ ties the methods together: sampled() writes a metadata
 * object when the key differs from the last one, and listen() and start() clear it to force a new
 * one.
 */
#include "profile_window/window_feed.h"

#include "controls/control_device.h"
#include "controls/control_settings.h"
#include "output/trend_columns.h"
#include "serve/access_token.h"
#include "serve/live_feed.h"
#include "serve/profile_server.h"

#include <cmath>
#include <exception>

namespace dunel::profile_window {
namespace {

// Everything the metadata object says of the lines that follow it.
std::string streamKey(QSize frameSize, const profile::ProfileRegion &region,
                      const std::optional<measure::Calibration> &calibration,
                      const std::vector<std::pair<std::string, QString>> &units, const std::optional<TrendReading> &trends)
{
    // Two calls with equal keys share one metadata object, so whatever that object depends on
    // belongs in here. A 640x480 frame with row 240, band 5, columns 0 to 639 and no tilt begins
    // "640x480 240 5 0-639 0 ". Seventeen digits tell apart any two different doubles.
    std::string key = std::to_string(frameSize.width()) + 'x' + std::to_string(frameSize.height()) + ' '
                      + std::to_string(region.row) + ' ' + std::to_string(region.band) + ' '
                      + std::to_string(region.firstColumn) + '-' + std::to_string(region.lastColumn) + ' '
                      + QString::number(region.tilt, 'g', 17).toStdString() + ' '
                      + profile::channelName(region.channel).toStdString();
    for (const auto &[name, value] : units)
        key += '\n' + name + ": " + value.toStdString();
    if (calibration)
        for (const double c : calibration->coefficients)
            key += ' ' + QString::number(c, 'g', 17).toStdString();
    if (trends) {
        // The trends' values are left out: they may change with each frame, and each change would
        // start a new stream.
        key += trends->axis.inNanometres() ? " nm" : " columns";
        for (const auto &trend : trends->trends)
            key += '\n' + trend.text.toStdString();
    }
    return key;
}

} // namespace

WindowFeed::WindowFeed(Window window, QObject *parent)
    : QObject(parent)
    , window_(std::move(window))
{
}

// Defined here, where LiveFeed and ProfileServer are complete types, as the unique_ptr members
// need for deleting them.
WindowFeed::~WindowFeed() = default;

std::optional<QString> WindowFeed::listen(const serve::ListenAddress &address, const QString &tokenFile)
{
    std::optional<serve::AccessToken> token;
    if (!tokenFile.isEmpty()) {
        QString problem;
        token = serve::AccessToken::fromFile(tokenFile, &problem);
        if (!token)
            return problem;
    } else if (!address.address.isLoopback()) {
        return QStringLiteral("%1 reaches beyond this machine: serving there needs a token file")
            .arg(serve::listenAddressText(address));
    }
    // Reached without a token on loopback when no file was named; the server still needs one for
    // commands.
    if (!token)
        token = serve::AccessToken::generate();
    auto feed = std::make_unique<serve::LiveFeed>();
    auto server = std::make_unique<serve::ProfileServer>(*this, *feed, *token);
    // The members are replaced after the new server listens, so a failure leaves an earlier feed
    // and server in place.
    QString problem;
    if (!server->listen(address.address, address.port, &problem))
        return problem;
    connect(server.get(), &serve::ProfileServer::notice, this, &WindowFeed::notice);
    feed_ = std::move(feed);
    server_ = std::move(server);
    streamKey_.reset();
    return std::nullopt;
}

QString WindowFeed::url() const
{
    return server_ ? server_->url() : QString();
}

const serve::AccessToken &WindowFeed::token() const
{
    return server_->token();
}

void WindowFeed::sampled(QSize frameSize, const profile::ProfileRegion &region, const measure::Profile &values,
                         std::chrono::system_clock::time_point time, std::optional<std::uint64_t> sequence,
                         const std::optional<measure::Calibration> &calibration,
                         const std::vector<std::pair<std::string, QString>> &units,
                         const std::optional<TrendReading> &trends)
{
    if (!feed_ || !streaming_)
        return;
    std::string key = streamKey(frameSize, region, calibration, units, trends);
    // An empty streamKey_ differs from any key, so a cleared one leads here too.
    if (key != streamKey_) {
        described_ = window_.description();
        described_.region = region;
        // One wavelength per column, both ends included: columns 100 to 102 give three, in the
        // same order as the values of each line.
        profile::HeaderExtras extras{units, {}};
        if (calibration)
            for (int column = region.firstColumn; column <= region.lastColumn; ++column)
                extras.wavelengthsNm.push_back(calibration->wavelengthAt(column));
        std::string header = profile::streamHeader(profile::OutputFormat::JsonLines, described_, extras);
        if (trends)
            header = profile::withTrendColumns(profile::OutputFormat::JsonLines, std::move(header), trends->trends,
                                               trends->axis);
        feed_->beginStream();
        feed_->write(header);
        streamKey_ = std::move(key);
        // Restarts the time that sinceFirst counts from. The steady clock keeps it running evenly
        // when the system time is set.
        first_ = std::chrono::steady_clock::now();
    }
    profile::ProfileSample sample;
    sample.time = time;
    sample.sinceFirst = std::chrono::steady_clock::now() - first_;
    sample.sequence = sequence;
    sample.values.reserve(values.size());
    // JSON has no NaN. An empty optional keeps the column's place, so later values do not shift to
    // the wrong column.
    for (const double value : values)
        sample.values.push_back(std::isnan(value) ? std::nullopt : std::optional(value));
    std::string line = profile::sampleLine(profile::OutputFormat::JsonLines, sample);
    // Taken from the same trends as the header's columns, so each value falls under its own trend.
    if (trends)
        line = profile::withTrends(profile::OutputFormat::JsonLines, std::move(line), trends->trends, trends->values);
    feed_->write(line);
}

QJsonObject WindowFeed::status() const
{
    // The device, node and format come from described_, which sampled() fills with the first
    // metadata object; before that they hold their defaults.
    return {
        {QStringLiteral("program"), QStringLiteral("dunel")},
        {QStringLiteral("version"), profile::programVersion()},
        {QStringLiteral("source"), QStringLiteral("profile window")},
        {QStringLiteral("device"), described_.deviceName},
        {QStringLiteral("node"), described_.devicePath},
        {QStringLiteral("format"), described_.format},
        {QStringLiteral("streaming"), streaming_},
    };
}

QString WindowFeed::start()
{
    // A start while already streaming changes nothing, so clients get no second metadata object in
    // the middle of a stream.
    if (!streaming_) {
        streaming_ = true;
        streamKey_.reset(); // a new stream: its metadata first
    }
    return {};
}

QString WindowFeed::stop()
{
    streaming_ = false;
    return {};
}

QString WindowFeed::setInterval(qint64)
{
    return QStringLiteral("the profile window sends a line for each frame it measures, at the main window's interval; "
                          "set the interval there");
}

QString WindowFeed::setControl(const QString &name, const QString &value)
{
    // The controls are opened for each command and released when it ends. A failure to open or set
    // them comes back as text instead of an exception reaching the caller; an empty string means
    // the value was applied.
    try {
        const auto controls = window_.controls();
        if (const auto problem = capture::applyControlSettings(*controls, {capture::ControlSetting{name, value}}))
            return *problem;
    } catch (const std::exception &e) {
        return QStringLiteral("cannot reach the camera's controls: ") + QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace dunel::profile_window
