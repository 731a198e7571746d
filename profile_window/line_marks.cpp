/*
 * Makes the labelled marks the plot draws over a spectrum: known lines of chosen elements, placed
 * by wavelength, and a proposal's matched lines, placed by the column where each was found.
 */
#include "profile_window/line_marks.h"

#include "wavelength/line_identification.h"

#include <algorithm>
#include <map>

namespace dunel::profile_window {

std::vector<LineMark> elementMarks(const SpectralAxis &axis, const QStringList &elements, double firstColumn,
                                   double lastColumn)
{
    std::vector<LineMark> marks;
    if (!axis.calibration || elements.isEmpty())
        return marks;
    // A calibration runs one way over its columns (fitCalibration refuses
    // others), so its ends bound the wavelengths the plot shows.
    const double a = axis.calibration->wavelengthAt(firstColumn);
    const double b = axis.calibration->wavelengthAt(lastColumn);
    const double low = std::min(a, b);
    const double high = std::max(a, b);
    const auto lines = wavelength::knownLines(elements);
    std::map<QString, double> strongest;
    // A new element starts at 0. Lines outside the shown range count too, so a mark's strength
    // does not change with the columns shown.
    for (const wavelength::KnownLine &line : lines)
        strongest[line.element] = std::max(strongest[line.element], line.intensity);
    for (const wavelength::KnownLine &line : lines) {
        if (line.nm >= low && line.nm <= high) {
            // Strength is relative to the element's own strongest line: 50 against 200 gives 0.25.
            // An element without positive intensities gets 0 instead of a division by zero.
            const double top = strongest[line.element];
            marks.push_back({axis.keyOfWavelength(line.nm), wavelength::lineLabel(line), top > 0 ? line.intensity / top : 0});
        }
    }
    return marks;
}

// The residual carries an explicit plus sign when it is not negative, as in "(+0.012 nm)"; a
// negative number brings its own.
std::vector<LineMark> proposalMarks(const SpectralAxis &axis, const std::vector<wavelength::MatchedLine> &matched)
{
    std::vector<LineMark> marks;
    for (const wavelength::MatchedLine &m : matched)
        marks.push_back({axis.keyAt(m.column), QStringLiteral("%1 %2 (%3%4 nm)")
                                                   .arg(m.emitter)
                                                   .arg(m.nm, 0, 'f', 2)
                                                   .arg(m.residual >= 0 ? QStringLiteral("+") : QString())
                                                   .arg(m.residual, 0, 'f', 3)});
    return marks;
}

} // namespace dunel::profile_window
