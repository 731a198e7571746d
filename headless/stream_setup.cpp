/*
 * Gathers what a headless stream needs besides its frames and wires it into each ProfileStream.
 * prepare() looks for the calibration first and then, if the options ask for it, makes the
 * radiometric reading; the first failure comes back in place of a setup. makeStream() can then be
 * called again and again, each stream drawing on the same calibration, reading and publisher.
 */
#include "headless/stream_setup.h"

#include "capture/capture_session.h"
#include "headless/exit_status.h"
#include "headless/radiometric_reading.h"
#include "instrument/shared_store.h"
#include "mqtt/publisher.h"
#include "trends/trend_axis.h"

namespace dunel::profile {
namespace {

// One wavelength per column, both ends included: columns 100 to 102 give three values. For a
// region that ends before it starts, max() keeps a negative count from becoming a huge reserve,
// and the loop adds nothing.
std::vector<double> wavelengthsOf(const measure::Calibration &calibration, const ProfileRegion &region)
{
    std::vector<double> nm;
    nm.reserve(static_cast<std::size_t>(std::max(0, region.lastColumn - region.firstColumn + 1)));
    for (int column = region.firstColumn; column <= region.lastColumn; ++column)
        nm.push_back(calibration.wavelengthAt(column));
    return nm;
}

} // namespace

StreamSetup::StreamSetup(capture::CaptureSession &session, const ProfileOptions &options, Tell tell)
    : session_(session)
    , options_(options)
    , tell_(std::move(tell))
{
}

// Defined here because destroying the unique_ptr members needs the full RadiometricReading and
// Publisher, which the header only declares.
StreamSetup::~StreamSetup() = default;

std::variant<std::unique_ptr<StreamSetup>, SetupFailure>
StreamSetup::prepare(capture::CaptureSession &session, const ProfileOptions &options, Tell tell)
{
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<StreamSetup> setup(new StreamSetup(session, options, std::move(tell)));
    if (auto failure = setup->findCalibration())
        return *failure;
    if (options.radiometric.active()) {
        auto prepared = RadiometricReading::prepare(session, options);
        if (auto *failure = std::get_if<SetupFailure>(&prepared))
            return *failure;
        setup->radiometric_ = std::move(std::get<std::unique_ptr<RadiometricReading>>(prepared));
    }
    return setup;
}

// Sets calibration_ when the store has an entry for this device and frame size that can be fitted.
// A store that does not open or a refused fit is a failure when metrics or trends were asked for,
// and otherwise just a notice. No entry at all stops only the metrics, since trends can run on
// plain columns.
std::optional<SetupFailure> StreamSetup::findCalibration()
{
    // The metrics and the trends' ranges in nm cannot do without the store;
    // the wavelengths in the metadata are an addition that a damaged store
    // only leaves out (said once).
    const bool needed = options_.metrics || !options_.trends.empty();
    QString notice;
    const auto opened = instrument::openInstrumentStore(instrument::InstrumentStore::defaultFileName(),
                                                        instrument::oldWindowSettingsFile(), &notice);
    if (!notice.isEmpty())
        tell_(notice);
    if (!opened.store) {
        if (needed)
            return SetupFailure{exitFailure, opened.error};
        tell_(opened.error + QStringLiteral("; the lines go without wavelengths"));
        return std::nullopt;
    }
    const auto current = session_.currentFormat();
    // Without a current format the key carries Qt's invalid size, -1 by -1.
    const QSize size = current ? QSize(current->width, current->height) : QSize();
    const instrument::InstrumentKey key{session_.deviceName(), size};
    if (const auto stored = opened.store->calibration(key)) {
        QString refused;
        calibration_ = instrument::fittedCalibration(*stored, key, &refused);
        if (!calibration_) {
            if (needed)
                return SetupFailure{exitFailure, refused};
            tell_(refused);
        }
    }
    // makeStream() dereferences calibration_ for the metrics without a test of its own and relies
    // on this check.
    if (options_.metrics && !calibration_)
        return SetupFailure{exitFailure, QStringLiteral("--metrics needs a wavelength calibration of \"%1\" at %2x%3; "
                                                        "make one in the profile window")
                                             .arg(session_.deviceName())
                                             .arg(size.width())
                                             .arg(size.height())};
    return std::nullopt;
}

std::unique_ptr<ProfileStream> StreamSetup::makeStream(LineOutput &output, std::chrono::milliseconds interval)
{
    const ProfileStream::Settings settings{interval, options_.count, options_.duration, options_.region,
                                           options_.format};
    auto stream = std::make_unique<ProfileStream>(session_, output, settings);
    if (options_.metrics)
        stream->addMetrics(*calibration_);
    // The reading brings its own wavelengths, so it takes precedence over the calibration's. The
    // lambda keeps a bare pointer to it, which is why the setup has to outlive the stream.
    if (radiometric_)
        stream->setReader([reading = radiometric_.get()](const QImage &frame) { return reading->read(frame); },
                          {radiometric_->metadata(), radiometric_->wavelengthsNm()});
    else if (calibration_)
        stream->setHeaderExtras({{}, wavelengthsOf(*calibration_, options_.region)});
    if (!options_.trends.empty()) {
        const ProfileRegion &region = options_.region;
        // Both ends count: columns 0 to 639 make 640. Without a calibration the trends' axis is in
        // columns instead of nm.
        const auto columns = static_cast<std::size_t>(region.lastColumn - region.firstColumn + 1);
        stream->addTrends(options_.trends,
                          calibration_ ? trends::TrendAxis::wavelengths(*calibration_, region.firstColumn, columns)
                                       : trends::TrendAxis::columns(region.firstColumn, columns),
                          options_.trendsOnly);
    }
    // The publisher stays with the setup, so it is built on the first call only. With no topic
    // given, the prefix is derived from the device's name.
    if (options_.mqtt) {
        if (!publisher_)
            publisher_ = std::make_unique<mqtt::Publisher>(
                *options_.mqtt,
                options_.mqttTopic.isEmpty() ? mqtt::defaultTopicPrefix(session_.deviceName()) : options_.mqttTopic,
                tell_);
        stream->publishTo(*publisher_);
    }
    return stream;
}

StreamDescription StreamSetup::description() const
{
    return streamDescription(session_, options_.region);
}

} // namespace dunel::profile
