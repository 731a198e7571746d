/*
 * Derives once what the matching steps share, each member from those before it: the line width
 * shapes the candidates, these give the lines, and both feed the bins. Members initialise in the
 * order the struct declares them, so that order must hold. Peaks and table are held by reference
 * and must outlive the context.
 */
#include "wavelength/match_context.h"

#include <algorithm>
#include <iterator>

namespace dunel::wavelength::matching {
namespace {

// Keeps the candidates' order, so one index serves both lists.
std::vector<ReferenceLine> linesOf(const std::vector<candidates::Candidate> &candidates)
{
    std::vector<ReferenceLine> lines;
    for (const auto &c : candidates)
        lines.push_back(c.line);
    return lines;
}

} // namespace

MatchContext::MatchContext(const measure::Profile &profile, int firstColumn, const std::vector<LinePeak> &peaks_,
                           const std::vector<ReferenceLine> &table_, const MatchSettings &settings_)
    : peaks(peaks_)
    , table(table_)
    , settings(settings_)
    , lineWidth(typicalLineWidth(peaks_, hypothesisPeaks))
    , candidates(candidates::candidatesOf(table_, lineWidth, settings_))
    , lines(linesOf(candidates))
    , bins(candidates, lines, table_, lineWidth, settings_)
    , signal(profile, firstColumn, lineWidth)
{
    for (std::size_t i = 0; i < std::min(peaks.size(), scoringPeaks); ++i)
        scoring.push_back(i);
    for (const auto &line : table)
        strongest = std::max(strongest, line.intensity);
}

} // namespace dunel::wavelength::matching
