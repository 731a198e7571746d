#pragma once

#include "measure/profile.h"
#include "wavelength/calibration_lamps.h"

#include <vector>

namespace dunel::wavelength {

// A lamp's profile made comparable with a rendering of its lines: the slow
// background (a continuum, stray light, the black level) taken away and
// the rest compressed by a square root, so that a few strong lines do not
// decide alone and weak ones still count. Columns without a value stay
// without one.
struct ObservedShape {
    std::vector<double> values; // per column of the profile
    int firstColumn = 0;        // the frame column of values[0]
};

ObservedShape observedShape(const measure::Profile &profile, int firstColumn, double lineWidth);

// How well a mapping (polynomial coefficients, frame column to nm) explains
// the whole observed profile: the lamp's lines drawn where the mapping puts
// them, each a Gaussian of the measured line width (columns, FWHM) with a
// loose weight (the square root of the table's intensity: a real lamp's
// lines differ from a table's by a few times), blends adding up, compressed
// like the observed shape; then the normalised correlation of the two over
// the profile's columns. A right mapping leaves neither lines without a peak
// nor peaks without a line; a wrong one that meets some peaks of a dense
// lamp draws lines into empty stretches and leaves peaks dark. 1 is a
// perfect match; at or below 0, no resemblance.
double templateMatch(const ObservedShape &observed, const std::vector<double> &coefficients,
                     const std::vector<ReferenceLine> &lines, double lineWidth);

} // namespace dunel::wavelength
