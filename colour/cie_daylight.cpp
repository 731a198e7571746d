/*
 * Builds a daylight spectrum from a temperature: a cubic in 1/T gives x, a parabola gives y, and
 * the two set the weights of the components added to S0.
 */
#include "colour/cie_daylight.h"

#include "spectrum/colord_data.h"

#include <stdexcept>

namespace dunel::colour {

Chromaticity daylightChromaticity(double temperatureK)
{
    // Negating the range test refuses NaN as well, which fails both comparisons.
    if (!(temperatureK >= lowestDaylightK && temperatureK <= highestDaylightK))
        throw std::domain_error("CIE daylight is defined from 4000 to 25000 K");
    const double t = temperatureK;
    // At 5000 K the first branch gives x ≈ 0.3457, from which y ≈ 0.3587.
    const double x = t <= 7000 ? -4.6070e9 / (t * t * t) + 2.9678e6 / (t * t) + 0.09911e3 / t + 0.244063
                               : -2.0064e9 / (t * t * t) + 1.9018e6 / (t * t) + 0.24748e3 / t + 0.237040;
    return {x, -3.000 * x * x + 2.870 * x - 0.275};
}

spectrum::Spectrum cieDaylight(double temperatureK)
{
    const Chromaticity xy = daylightChromaticity(temperatureK);
    const double m = 0.0241 + 0.2562 * xy.x - 0.7341 * xy.y;
    const double m1 = (-1.3515 - 1.7703 * xy.x + 5.9114 * xy.y) / m;
    const double m2 = (0.0300 - 31.4424 * xy.x + 30.0717 * xy.y) / m;
    const auto &components = spectrum::cieDaylightComponents();
    std::vector<double> values;
    // s1 and s2 are read at s0's indices, so all three must share one grid.
    for (std::size_t i = 0; i < components.s0.size(); ++i)
        values.push_back(components.s0.values()[i] + m1 * components.s1.values()[i]
                         + m2 * components.s2.values()[i]);
    return spectrum::Spectrum(components.s0.wavelengths(), std::move(values));
}

} // namespace dunel::colour
