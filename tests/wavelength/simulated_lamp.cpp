/*
 * Renders one frame of a simulated lamp into memory and samples it back into a profile.
 */
#include "simulated_lamp.h"

#include "sampling/profile_sampling.h"
#include "simulator/column_profile.h"
#include "simulator/frame_render.h"

#include <QImage>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace dunel::wavelength::test {

measure::Profile simulatedProfile(const SimulatedView &view)
{
    constexpr int height = 48;
    // Row, height and tilt are overwritten in this copy, so a view's own settings for them have no
    // effect.
    simulator::Optics optics = view.optics;
    optics.row = 24;
    optics.height = 16;
    optics.tilt = 0;
    simulator::LampSpectrum lamp = simulator::lampFromName(view.lamp);
    std::mt19937 random(view.scatterSeed);
    // The exponent runs from -1 to just below 1: a lineScatter of 3 scales by 1/3 up to 3, and 1
    // changes nothing.
    for (auto &line : lamp.lines)
        line.power *= std::pow(view.lineScatter, 2 * (static_cast<double>(random()) / 4294967296.0) - 1);
    const simulator::FrameRenderer renderer(simulator::renderProfile(lamp, optics, view.width), optics, view.camera,
                                            {}, height);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(view.width) * height * 4);
    renderer.render(0, pixels.data(), view.width * 4);
    // The image uses the buffer without copying it, so pixels must outlive frame.
    const QImage frame(pixels.data(), view.width, height, view.width * 4, QImage::Format_RGB32);
    profile::ProfileRegion region;
    region.row = 20;
    region.band = 8;
    region.firstColumn = 0;
    region.lastColumn = view.width - 1;
    region.channel = profile::Channel::Max;
    return measure::toProfile(profile::sampleProfile(frame, region));
}

} // namespace dunel::wavelength::test
