#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dunel::simulator {

// The simulated camera's exposure, as its V4L2-style controls hold it:
//   exposure_time_absolute  1 to 10000, in 100 µs (default 100: 10 ms)
//   gain                    100 to 1600, percent (default 100: x1)
//   auto_exposure           Manual Mode (1, default) or Aperture Priority
//                           Mode (3), which picks the exposure time itself
// The linear signal is proportional to exposure time times gain; at 100 and
// 100 (factor 1) the rendered profile's peak is profilePeak of full scale.
struct ExposureControls {
    static constexpr std::int64_t minimumExposure = 1, maximumExposure = 10000, defaultExposure = 100;
    static constexpr std::int64_t minimumGain = 100, maximumGain = 1600, defaultGain = 100;

    std::int64_t exposure = defaultExposure;
    std::int64_t gain = defaultGain;
    bool automatic = false;

    // Automatic exposure holds the signal at factor 1 whatever the gain, as
    // a camera's exposure loop keeps the picture's brightness.
    std::int64_t exposureInForce() const
    {
        if (!automatic)
            return exposure;
        const auto chosen = static_cast<std::int64_t>(std::llround(double(defaultExposure) * double(defaultGain) / double(gain)));
        return std::clamp(chosen, minimumExposure, maximumExposure);
    }
    double gainFactor() const { return double(gain) / defaultGain; }
    double signalFactor() const { return double(exposureInForce()) / defaultExposure * gainFactor(); }
};

} // namespace dunel::simulator
