#pragma once

#include "wavelength/match_context.h"

#include <cstddef>

// What speaks for or against a mapping of peaks to a lamp's lines beyond
// its matches: peaks it leaves unexplained, strong lines it puts where no
// peak is, and peak heights that disagree with the table's intensities.
namespace dunel::wavelength::matching {

// Whether a peak is a line of the lamp under the mapping: matched, or
// within tolerance of a line, or of a blend the mapping leaves unused.
bool explained(const MatchContext &context, const LineMapping &mapping, std::size_t peak);

// Scoring peaks no line of the lamp explains: a mapping that is right
// leaves hardly any (a line the table lacks), a wrong one that happens to
// meet some lines of a dense lamp leaves many.
double unexplainedPeaks(const MatchContext &context, const LineMapping &mapping);

// Strong lines of the lamp (a tenth of its strongest or more) that the
// mapping puts between its first and last matched line where neither a
// peak is nor the profile stands out as a peak must: the sensor saw both
// ends, so it would have seen them. (A line next to a neighbour, or clipped
// together with it, may make no peak of its own, yet shows.)
std::size_t missingLines(const MatchContext &context, const LineMapping &mapping);

// What the lamp's line table says the peaks' heights should be, against
// what they are (line_strengths.h), for the lines the mapping puts between
// its first and last match, taken together where closer than a line width
// (a blend shows as one peak, as strong as its lines together). A wrong
// mapping of a dense lamp meets many lines, but its strong lines fall on
// weak peaks and into empty stretches.
double intensityDisagreement(const MatchContext &context, const LineMapping &mapping);

} // namespace dunel::wavelength::matching
