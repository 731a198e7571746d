#pragma once

#include "headless/profile_options.h"
#include "headless/profile_stream.h"
#include "headless/session_setup.h"
#include "measure/calibration.h"
#include "output/line_sink.h"
#include "output/profile_lines.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace dunel::capture {
class CaptureSession;
}
namespace dunel::mqtt {
class Publisher;
}

namespace dunel::profile {

class RadiometricReading;

// What every headless stream of a set of options reads besides the frames,
// prepared once on a session set up by setUpSession(): the stored
// wavelength calibration (for the metrics, the trends' axis and each
// column's wavelength in the metadata), the radiometric reading and the
// MQTT publisher. `dunel profile` makes one stream of it, `dunel serve` one
// per start; so both take the same options and refuse them in the same
// words.
//
//   auto prepared = StreamSetup::prepare(session, options, tell);   // or a SetupFailure
//   auto stream = setup->makeStream(output, options.interval);
//   stream->start(setup->description());
class StreamSetup {
public:
    // Told what is worth a line on standard error on the way (an old
    // settings file carried over, the broker lost and back); called from the
    // publisher's thread too.
    using Tell = std::function<void(const QString &)>;

    static std::variant<std::unique_ptr<StreamSetup>, SetupFailure> prepare(capture::CaptureSession &session,
                                                                           const ProfileOptions &options, Tell tell);
    ~StreamSetup();
    StreamSetup(const StreamSetup &) = delete;
    StreamSetup &operator=(const StreamSetup &) = delete;

    // A stream of the options' lines into output, a line every interval.
    // The publisher (--mqtt) is made with the first stream and serves every
    // later one. The setup and output must outlive the stream.
    std::unique_ptr<ProfileStream> makeStream(LineOutput &output, std::chrono::milliseconds interval);
    // What the metadata says of the session as it is now.
    StreamDescription description() const;

    const ProfileOptions &options() const { return options_; }

private:
    StreamSetup(capture::CaptureSession &session, const ProfileOptions &options, Tell tell);
    std::optional<SetupFailure> findCalibration();

    capture::CaptureSession &session_;
    ProfileOptions options_;
    Tell tell_;
    std::optional<measure::Calibration> calibration_;
    std::unique_ptr<RadiometricReading> radiometric_;
    std::unique_ptr<mqtt::Publisher> publisher_;
};

} // namespace dunel::profile
