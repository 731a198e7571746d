/*
 * Weighs a wavelength for each colour channel by adding one shared near-infrared curve to that
 * channel's Gaussian.
 */
#include "simulator/sensor_response.h"

#include <cmath>

namespace dunel::simulator {
namespace {

double dye(double nm, double peak, double sigma)
{
    const double u = (nm - peak) / sigma;
    return std::exp(-0.5 * u * u);
}

double nearInfrared(double nm)
{
    // At 700 nm the step is at one half: 0.15 * 0.726, about 0.109.
    return 0.30 / (1 + std::exp((700 - nm) / 12)) * dye(nm, 780, 100);
}

} // namespace

Rgb sensorResponse(double nm)
{
    if (nm < 300 || nm > 1100)
        return {};
    const double nir = nearInfrared(nm);
    return {0.90 * dye(nm, 605, 38) + nir, 1.00 * dye(nm, 535, 40) + nir, 0.80 * dye(nm, 460, 38) + nir};
}

} // namespace dunel::simulator
