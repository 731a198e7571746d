#pragma once

#include "wavelength/calibration_lamps.h"
#include "wavelength/line_candidates.h"
#include "wavelength/line_matching.h"
#include "wavelength/line_peaks.h"
#include "wavelength/line_signal.h"

#include <cstddef>
#include <vector>

// What every step of matching peaks to a lamp's lines works from: the
// peaks, the lamp's table, what a peak can be taken for at each
// dispersion, and the tolerances.
namespace dunel::wavelength::matching {

// Peaks that draw the linear hypotheses, peaks that score them, and how
// many of the best hypotheses are refined.
constexpr std::size_t hypothesisPeaks = 15;
constexpr std::size_t scoringPeaks = 40;
constexpr std::size_t refinedHypotheses = 40;
// The strongest peaks that must be the lamp's lines.
constexpr std::size_t strongPeaks = 8;
// Tolerances in columns: loose while the mapping is only a line through two
// peaks, then tighter. A floor in nm leaves room for a lamp's lines being
// known to a few tenths of a nm (a phosphor's band peak).
constexpr double searchTolerance = 2.5;
constexpr double fitTolerance = 1.5;
constexpr double floorTolerance = 0.3; // nm

struct MatchContext {
    MatchContext(const measure::Profile &profile, int firstColumn, const std::vector<LinePeak> &peaks,
                 const std::vector<ReferenceLine> &table, const MatchSettings &settings);

    const std::vector<LinePeak> &peaks;
    const std::vector<ReferenceLine> &table;
    MatchSettings settings;
    double lineWidth; // columns
    std::vector<candidates::Candidate> candidates;
    std::vector<ReferenceLine> lines; // the candidates' lines, by wavelength
    candidates::LineBins bins;
    std::vector<std::size_t> scoring; // the peaks scored against
    double strongest = 0;             // the table's strongest intensity
    LineSignal signal;                // the profile less its background
};

} // namespace dunel::wavelength::matching
