#pragma once

// Comparing a live spectrum with a saved one.

#include "spectrum/spectrum.h"

#include <optional>

namespace dunel::spectrum {

// Pearson's correlation of the live values with the saved spectrum at the
// live wavelengths, over the range both cover: 1 for the same shape at any
// scale. Nothing with fewer than three common points or a flat side.
std::optional<double> matchScore(const Spectrum &live, const Spectrum &saved);

// saved scaled so that its largest value within the live range equals the
// live spectrum's largest there (saved itself when either has none above
// zero), for drawing the two over each other.
Spectrum scaledToMatch(const Spectrum &saved, const Spectrum &live);

} // namespace dunel::spectrum
