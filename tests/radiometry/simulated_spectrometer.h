#pragma once

// Frames of the simulated spectrometer drawn in the test itself, without
// GStreamer: the model's lamp, optics and camera, its exposure controls,
// and the region over the slit image's fully lit rows.
#include "radiometry/linear_profile.h"
#include "simulator/column_profile.h"
#include "simulator/frame_render.h"
#include "simulator/simulator_settings.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace dunel::radiometry::simulated {

inline constexpr int frameWidth = 640, frameHeight = 240;

// Rows 105 to 134 lie wholly inside the default slit image (rows 100 to 140).
inline profile::ProfileRegion slitRegion()
{
    profile::ProfileRegion region;
    region.row = 105;
    region.band = 30;
    region.firstColumn = 0;
    region.lastColumn = frameWidth - 1;
    return region;
}

class SimulatedSpectrometer {
public:
    // What follows "spectrum:" (lamp and keys).
    explicit SimulatedSpectrometer(const QString &settings)
        : settings_(simulator::parseSimulatorSettings(settings))
        , profile_(simulator::renderProfile(settings_.lamp, settings_.optics, frameWidth))
    {
    }

    // Frame number index at this exposure (control units, 100 = the default).
    QImage frame(std::int64_t exposure, std::uint64_t index) const
    {
        simulator::ExposureControls controls;
        controls.exposure = exposure;
        const simulator::FrameRenderer renderer(profile_, settings_.optics, settings_.camera, controls, frameHeight);
        QImage image(frameWidth, frameHeight, QImage::Format_RGB32);
        renderer.render(index, image.bits(), image.bytesPerLine());
        return image;
    }

    // The mean of frames linear profiles (sum of the three channels).
    measure::Profile averagedLinear(std::int64_t exposure, int frames, const ToneCurve &curve) const
    {
        measure::Profile sum(frameWidth, 0);
        for (int n = 0; n < frames; ++n) {
            const LinearProfile p = sampleLinear(frame(exposure, std::uint64_t(n)), slitRegion(), curve, LinearChannel::Sum);
            for (std::size_t i = 0; i < sum.size(); ++i)
                sum[i] += p.values[i] / frames;
        }
        return sum;
    }

    const simulator::SimulatorSettings &settings() const { return settings_; }
    // The truth: linear signal per column, summed over the channels, at exposure 100.
    double trueLinearSum(int column) const
    {
        const auto i = static_cast<std::size_t>(column);
        return double(profile_.red[i]) + double(profile_.green[i]) + double(profile_.blue[i]);
    }

private:
    simulator::SimulatorSettings settings_;
    simulator::ColumnProfile profile_;
};

} // namespace dunel::radiometry::simulated
