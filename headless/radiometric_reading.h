#pragma once

// What `dunel profile --linear`, `--hdr=N,RATIO` and `--corrected` read: the
// region made linear through the camera's tone curve, merged over a
// bracket of exposures, and with the stored dark and response applied, on
// the device's stored wavelength calibration.
//
//   auto prepared = RadiometricReading::prepare(session, options);   // or a SetupFailure
//   reading->read(frame.image)                                        // one line's values, or why not

#include "headless/profile_options.h"
#include "headless/session_setup.h"
#include "radiometry/hdr_merge.h"
#include "radiometry/instrument_response.h"
#include "radiometry/tone_curve.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace dunel::capture {
class CaptureSession;
class ControlDevice;
}

namespace dunel::profile {

class RadiometricReading {
public:
    using Values = std::vector<std::optional<double>>;

    // Reads what the options need from the instrument store and the camera:
    // the tone curve (--tone-curve, else the stored one, else sRGB, said so),
    // the calibration, and for --corrected the dark and the response (no
    // calibration or response, or one made for another channel: exit 1),
    // for --hdr the exposure control (none: exit 1).
    static std::variant<std::unique_ptr<RadiometricReading>, SetupFailure> prepare(capture::CaptureSession &session,
                                                                                  const ProfileOptions &options);
    ~RadiometricReading();

    // The header's lines: units, tone curve, exposures, dark, response.
    const std::vector<std::pair<std::string, QString>> &metadata() const { return metadata_; }
    // The calibrated wavelength of each column (empty without a calibration).
    const std::vector<double> &wavelengthsNm() const { return wavelengths_; }

    // One line: the newest frame, or with --hdr a bracket taken now (the
    // camera's exposure written back after it). A string says why not.
    std::variant<Values, QString> read(const QImage &newest);

private:
    RadiometricReading() = default;

    capture::CaptureSession *session_ = nullptr;
    ProfileRegion region_;
    radiometry::ToneCurve curve_;
    bool corrected_ = false;
    std::unique_ptr<capture::ControlDevice> controls_;
    std::vector<std::int64_t> exposures_;
    // Linear, per column of the region; empty for none.
    std::vector<double> dark_;
    std::optional<radiometry::InstrumentResponse> response_;
    // In column order; and rising, for the chain.
    std::vector<double> wavelengths_;
    std::vector<double> risingAxis_;
    bool reversed_ = false;
    std::vector<std::pair<std::string, QString>> metadata_;
};

} // namespace dunel::profile
