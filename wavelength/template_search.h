#pragma once

#include "wavelength/calibration_lamps.h"
#include "wavelength/line_peaks.h"

#include <cstddef>
#include <vector>

namespace dunel::wavelength {

// A linear mapping (nm = offset + dispersion · column) the lamp's lines
// drawn over the peaks suggest, and the columns of the two strongest peaks
// it puts on lines (where it is surest, and its refinement starts).
struct TemplateGuess {
    double offset = 0, dispersion = 0;
    double from = 0, to = 0; // columns
    double match = 0;        // the normalised correlation, up to 1
    double curvature = 0;    // nm per column², the quadratic term
};

// The dispersions (nm per column) the template search is meant for: those
// of spectrometers a camera can carry (below, the frame holds a few nm of a
// lamp, and two peaks on two lines with nothing else in view look perfect).
constexpr double templateMinDispersion = 0.15, templateMaxDispersion = 2;

// Where the lamp's whole line pattern lies over the peaks, found without
// a starting guess and without picking two peaks to begin from: for every
// direction and dispersion (a log grid fine enough that a mapping off by
// one step moves the frame's ends by less than the match tolerance) and
// every offset, the correlation of the peaks (weights prominence to the power ¼: a
// camera's tone curve and the lamp decide heights as much as the table) with
// the lines the mapping puts in view (loose weights, the table's
// intensity to the power ¼, since real lamps differ from a table by a few
// times), normalised by both: a mapping explains it well only when its
// strong peaks fall on lines and the lines it puts in view show peaks.
// Each peak–line pair votes for the offset that aligns them. The best
// `count` distinct guesses, best first. A linear guess holds near its
// strongest peaks only where the spectrometer's mapping is curved, so each
// is then bent (a quadratic term about the middle of those peaks, up to a
// change of dispersion of 15 % over the frame either way) to where the
// peaks over the whole frame match the lines best.
std::vector<TemplateGuess> searchTemplate(const std::vector<LinePeak> &peaks, const std::vector<ReferenceLine> &lines,
                                          double minDispersion, double maxDispersion, double firstColumn,
                                          double lastColumn, std::size_t count);

} // namespace dunel::wavelength
