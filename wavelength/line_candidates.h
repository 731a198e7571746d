#pragma once

#include "wavelength/calibration_lamps.h"
#include "wavelength/line_matching.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

// What a peak can be taken for at a dispersion: the lamp's lines, and the
// blends of lines too close to part at the line width the peaks show.
namespace dunel::wavelength::candidates {

// Log-spaced dispersion bins, for which lines are too close to resolve.
constexpr double binRatio = 1.15;
// A neighbour closer than this many line widths, and at least this strong
// a share of the line, pulls its peak off: the line is left out.
constexpr double blendWidths = 1.5;
constexpr double blendShare = 0.25;
// Lines within this many line widths of each other show one peak, whose
// top lies close to their intensity-weighted centre.
constexpr double blendTight = 0.5;

// The dispersion bins of the settings' range, and each one's dispersion.
std::size_t binCount(const MatchSettings &settings);
double binDispersion(const MatchSettings &settings, std::size_t bin);

// A line of the table, or a blend of neighbours too close to part: lines
//[first, last] of the table as one, at their intensity-weighted centre
// with their intensities together, where they make one peak whose top
// lies there (closer together than blendTight line widths).
struct Candidate {
    ReferenceLine line;
    std::size_t owner = 0;       // the table's line it is reported as: the strongest
    std::size_t first = 0, last = 0;
    bool blend() const { return last > first; }
};

// The lines of the table, and the blends of them some dispersion makes,
// by wavelength.
std::vector<Candidate> candidatesOf(const std::vector<ReferenceLine> &lines, double lineWidth,
                                    const MatchSettings &settings);

// Which candidates a peak can be taken for at each dispersion: a line with
// no neighbour close enough and strong enough to pull its peak, or a blend
// that is the whole of such a group of neighbours.
class LineBins {
public:
    LineBins(const std::vector<Candidate> &candidates, const std::vector<ReferenceLine> &lines,
             const std::vector<ReferenceLine> &table, double lineWidth, const MatchSettings &settings)
        : lines_(lines)
        , low_(settings.minDispersion)
        , count_(binCount(settings))
    {
        usable_.resize(count_);
        reach_.resize(count_);
        for (std::size_t bin = 0; bin < count_; ++bin) {
            const double width = std::max(lineWidth, 1.25) * binDispersion(settings, bin);
            const double reach = blendWidths * width;
            reach_[bin] = reach;
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                const Candidate &c = candidates[i];
                if (c.blend() ? usableBlend(c, table, reach, width) : alone(c.first, table, reach))
                    usable_[bin].push_back(i);
            }
        }
    }

    static bool alone(std::size_t i, const std::vector<ReferenceLine> &table, double reach)
    {
        for (std::size_t j = 0; j < table.size(); ++j)
            if (j != i && std::abs(table[j].nm - table[i].nm) < reach
                && table[j].intensity >= blendShare * table[i].intensity)
                return false;
        return true;
    }

    // The blend is the whole group its lines make at this width, tight
    // enough to show one top, and no single line of it outshines the rest
    // (then that line is used alone).
    static bool usableBlend(const Candidate &c, const std::vector<ReferenceLine> &table, double reach, double width)
    {
        if (table[c.last].nm - table[c.first].nm > blendTight * width)
            return false;
        for (std::size_t i = c.first; i < c.last; ++i)
            if (table[i + 1].nm - table[i].nm >= reach)
                return false;
        if ((c.first > 0 && table[c.first].nm - table[c.first - 1].nm < reach)
            || (c.last + 1 < table.size() && table[c.last + 1].nm - table[c.last].nm < reach))
            return false;
        return !alone(c.owner, table, reach);
    }

    std::size_t binOf(double dispersion) const
    {
        const double steps = std::log(std::abs(dispersion) / low_) / std::log(binRatio);
        return std::min(count_ - 1, static_cast<std::size_t>(std::max(0.0, steps)));
    }
    double reach(std::size_t bin) const { return reach_[bin]; }
    bool usable(std::size_t bin, std::size_t line) const
    {
        return std::binary_search(usable_[bin].begin(), usable_[bin].end(), line);
    }
    // The usable line nearest nm at the bin, or none.
    std::size_t nearest(std::size_t bin, double nm) const
    {
        const auto &list = usable_[bin];
        if (list.empty())
            return npos;
        const auto it = std::lower_bound(list.begin(), list.end(), nm,
                                         [&](std::size_t i, double v) { return lines_[i].nm < v; });
        std::size_t best = npos;
        if (it != list.end())
            best = *it;
        if (it != list.begin()) {
            const std::size_t before = *(it - 1);
            if (best == npos || nm - lines_[before].nm < lines_[best].nm - nm)
                best = before;
        }
        return best;
    }

    // Whether a peak at nm can be a line of the lamp at all: within
    // tolerance of one, or within the reach of a line too close to another
    // to be used (the peak of a blend lies between them).
    bool explains(std::size_t bin, double nm, double tolerance) const
    {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const double distance = std::abs(lines_[i].nm - nm);
            if (distance <= tolerance)
                return true;
            if (usable(bin, i) || distance > reach_[bin])
                continue;
            // A blend's peak lies between the lines that make it.
            for (std::size_t j = 0; j < lines_.size(); ++j) {
                if (j == i || std::abs(lines_[j].nm - lines_[i].nm) >= reach_[bin])
                    continue;
                const double low = std::min(lines_[i].nm, lines_[j].nm) - tolerance;
                const double high = std::max(lines_[i].nm, lines_[j].nm) + tolerance;
                if (nm >= low && nm <= high)
                    return true;
            }
        }
        return false;
    }

    static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

private:
    const std::vector<ReferenceLine> &lines_;
    double low_;
    std::size_t count_;
    std::vector<std::vector<std::size_t>> usable_; // line indices, ascending (lines are by nm)
    std::vector<double> reach_;                    // nm, per bin
};
} // namespace dunel::wavelength::candidates
