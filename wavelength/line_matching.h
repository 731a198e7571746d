#pragma once

#include "measure/calibration.h"
#include "wavelength/calibration_lamps.h"
#include "wavelength/line_peaks.h"
#include "measure/profile.h"

#include <cstddef>
#include <vector>

namespace dunel::wavelength {

struct MatchSettings {
    // The dispersions looked for, nm per column, in either direction.
    double minDispersion = 0.05;
    double maxDispersion = 5;
    // Columns of the frame, for the mapping's evidence of turning back.
    int frameWidth = 0;
    // The frame columns the profile covers (the peaks' columns), where the
    // lines a mapping puts in view must show; unset (last < first): the
    // whole frame.
    double firstColumn = 0, lastColumn = -1;
};

// A peak taken as a line.
struct LineMatch {
    std::size_t peak = 0; // index into the peaks given
    std::size_t line = 0; // index into the lines given
    double column = 0;
    double nm = 0;
    double residual = 0; // line − fitted, nm
};

// One way the peaks can be the lamp's lines: the polynomial over the
// matched lines, its degree chosen by the evidence (BIC).
struct LineMapping {
    measure::Calibration fit;
    std::vector<LineMatch> matches; // by column
    // Each match counts 1 − (residual / tolerance)²: many lines, close;
    // each peak no line explains and each strong line of the lamp between
    // the first and last match that shows no peak counts −1.
    double score = 0;
    // Of the strongest peaks (8, or all there are), how many are lines of
    // the lamp under this mapping (matched, or a blend of its lines).
    std::size_t strongPeaks = 0;
    std::size_t strongExplained = 0;
    // Strong lines of the lamp (a tenth of its strongest or more) the
    // mapping puts between its first and last match with no peak near them
    // (for a line blended with a neighbour: within the blend's reach).
    std::size_t missingLines = 0;
    double rms = 0; // of the residuals, nm
    // The evidence asked for a degree whose curve turns back within the
    // frame, or whose dispersion changes more than twofold there (fit then
    // holds the best degree that does neither).
    bool turnsBack = false;
};

// Peaks (frame columns) matched to lines without a starting guess: every
// pair of the strongest peaks against every pair of lines gives a linear
// mapping, scored on all peaks; the best distinct ones are refined by least
// squares over every line within tolerance until the matches settle (from
// the whole frame at once, and growing outwards from the two peaks). Lines
// too close to part at the peaks' width are taken as one at their
// intensity-weighted centre; a mapping whose peak heights disagree with the
// table's intensities (line_strengths.h) scores less. The fit of each
// mapping is through exactly its matches. Best first; mappings that share
// half of their matches count as one.
// profile holds the frame's columns firstColumn, firstColumn + 1 ..., the
// peaks were found in it (at frame columns).
std::vector<LineMapping> matchLines(const measure::Profile &profile, int firstColumn,
                                    const std::vector<LinePeak> &peaks, const std::vector<ReferenceLine> &lines,
                                    const MatchSettings &settings);

// Whether two mappings are the same explanation: at least half the matches
// of the one with fewer are also the other's.
bool sameMapping(const LineMapping &a, const LineMapping &b);

} // namespace dunel::wavelength
