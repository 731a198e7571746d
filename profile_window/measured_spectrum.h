#pragma once

// The profile window's result as a spectrum for the colour metrics.

#include "measure/profile.h"
#include "spectrum/spectrum.h"

#include <optional>
#include <string>
#include <vector>

namespace dunel::profile_window {

struct MeasuredSpectrum {
    std::optional<spectrum::Spectrum> spectrum;
    std::string why; // when there is none
};

// The columns that have a value, at their wavelengths (keys, one per
// column), turned to rising wavelength where the grating runs the other way.
MeasuredSpectrum measuredSpectrum(const std::vector<double> &wavelengths, const measure::Profile &values);

} // namespace dunel::profile_window
