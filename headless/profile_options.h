#pragma once

#include "controls/control_settings.h"
#include "headless/parsed_command.h"
#include "mqtt/broker_address.h"
#include "output/output_format.h"
#include "radiometry/hdr_merge.h"
#include "radiometry/tone_curve.h"
#include "sampling/profile_sampling.h"
#include "trends/trend.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace dunel::profile {

// The light's numbers instead of the camera's codes.
struct RadiometricOptions {
    bool linear = false;                       // --linear
    std::optional<radiometry::Bracket> hdr;    // --hdr=N,RATIO
    bool corrected = false;                    // --corrected
    std::optional<radiometry::ToneCurve> toneCurve; // --tone-curve=CURVE
    bool active() const { return linear || hdr || corrected; }
};

// What `dunel profile` was asked to do.
struct ProfileOptions {
    // "test", a device node path, or empty for the first camera; the bytes as
    // given, since a file name need not be valid text.
    QByteArray source;
    std::chrono::milliseconds interval{100};
    // Unset: until interrupted. With both, whichever ends first.
    std::optional<std::int64_t> count;
    std::optional<std::chrono::milliseconds> duration;
    // Camera format; unset parts are left to the device's offer.
    std::optional<QSize> size;
    QString pixelFormat;
    std::optional<double> rate;
    // A preset of the device in the instrument store, written before the
    // controls; empty: none.
    QString preset;
    std::vector<capture::ControlSetting> controls;
    ProfileRegion region;
    OutputFormat format = OutputFormat::Csv;
    // Empty: standard output. The bytes as given.
    QByteArray output;
    // The colour metrics of each line, on the stored calibration of the
    // device at its frame size.
    bool metrics = false;
    RadiometricOptions radiometric;
    // Trends added to each line, in the order given; ranges in nm on that
    // calibration, in columns without one.
    std::vector<trends::Trend> trends;
    // The lines hold the trends but not the values.
    bool trendsOnly = false;
    // Also publish the header and the lines there.
    std::optional<mqtt::BrokerAddress> mqtt;
    // Empty: mqtt::defaultTopicPrefix of the device.
    QString mqttTopic;
};

using ProfileCommand = ParsedCommand<ProfileOptions>;

// Reads the arguments after "profile". Strict: a number must be a whole
// decimal number (or, where stated, a decimal fraction) inside its range, with
// nothing before or after it; an option given twice, unless repeatable, is
// an error.
ProfileCommand parseProfileArguments(const QByteArrayList &arguments);

QString profileUsage();

} // namespace dunel::profile
