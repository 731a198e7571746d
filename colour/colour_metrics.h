#pragma once

// Every colour and light metric of a source's spectrum in one result, each
// one empty when it cannot be given and a note saying why.
//
//   const ColourMetrics m = colourMetrics(spectrum);
//   if (m.cct) use(m.cct->kelvin, m.cct->duv); else show(m.notes);

#include "colour/colour_rendering.h"
#include "colour/correlated_colour_temperature.h"
#include "colour/dominant_wavelength.h"
#include "colour/spectral_shape.h"
#include "colour/tristimulus.h"
#include "spectrum/spectrum.h"

#include <optional>
#include <string>
#include <vector>

namespace dunel::colour {

// CCT and the colour rendering index need this much of the spectrum measured.
inline constexpr double requiredFirstNm = 400;
inline constexpr double requiredLastNm = 700;

struct ColourMetrics {
    // Relative, Y = 100, CIE 1931 2° and CIE 1964 10°.
    std::optional<Tristimulus> xyz, xyz10;
    std::optional<Chromaticity> xy, xy10;
    std::optional<Uv> uvPrime; // 2°
    std::optional<CorrelatedColourTemperature> cct;
    std::optional<ColourRendering> rendering;
    std::optional<StrongestPeak> peak;
    std::optional<DominantWavelength> dominant;
    // Part of 380–780 nm was filled with the nearest measured value.
    bool extrapolated = false;
    std::vector<std::string> notes;
};

ColourMetrics colourMetrics(const spectrum::Spectrum &spectrum);

// A number with this many decimals, as the notes and the reports of the
// metrics write it.
std::string withDecimals(double value, int decimals);

} // namespace dunel::colour
