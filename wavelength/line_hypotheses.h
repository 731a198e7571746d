#pragma once

#include "wavelength/match_context.h"

#include <vector>

namespace dunel::wavelength::matching {

// A linear mapping through two peaks taken as two lines (or a bent one the
// template search suggests).
struct Hypothesis {
    double offset = 0, dispersion = 0;
    double score = 0;
    // The columns of the two peaks it was drawn through.
    double from = 0, to = 0;
    double curvature = 0; // nm per column², the quadratic term
};

// The best linear mappings through two of the strongest peaks and two
// usable lines, at the dispersions looked for, one of each kind: a mapping
// found again through other pairs keeps its best score. Scored on the
// scoring peaks, each within tolerance of a line counting 1 − (r/τ)².
// Best first.
std::vector<Hypothesis> linearHypotheses(const MatchContext &context);

} // namespace dunel::wavelength::matching
