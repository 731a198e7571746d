#pragma once

#include "simulator/lamp_spectrum.h"
#include "simulator/simulator_settings.h"

#include <optional>
#include <vector>

namespace dunel::simulator {

// The brightest channel's brightest column of a rendered profile, as a
// fraction of full scale, at exposure factor 1 (ExposureControls): every
// lamp shows at the default exposure without clipping.
inline constexpr double profilePeak = 0.5;

// What each column of the slit image's middle receives, per channel: linear
// sensor signal as a fraction of full scale at exposure factor 1. Rendered
// once per change of lamp, optics or frame width; frames are drawn from it.
struct ColumnProfile {
    std::vector<float> red, green, blue;
    int width() const { return static_cast<int>(red.size()); }
};

// The wavelength at a column (a pixel's centre at its whole index).
double wavelengthAt(const Optics &optics, double column);
// The column where a wavelength falls, on the branch the dispersion runs
// along from column 0; nothing where the quadratic never reaches it.
std::optional<double> columnOf(const Optics &optics, double nm);

// The lamp through the optics onto width columns of the sensor:
//  - a continuum gives each column its power over the column's span of
//    wavelengths (value at the centre times |d nm / d column|), weighed by
//    sensorResponse() there, then blurred;
//  - a line gives its power, weighed by sensorResponse() at its wavelength,
//    spread over the columns as a Gaussian of the blur's FWHM integrated over
//    each pixel (all of it in one column without blur), centred exactly
//    where columnOf() puts it;
//  - stray light adds the fraction optics.stray of each channel's mean;
//  - then everything is scaled so the largest value is profilePeak (an
//    all-dark profile stays zero).
ColumnProfile renderProfile(const LampSpectrum &lamp, const Optics &optics, int width);

} // namespace dunel::simulator
