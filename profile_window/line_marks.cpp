#include "profile_window/line_marks.h"

#include "wavelength/line_identification.h"

#include <algorithm>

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
    for (const wavelength::KnownLine &line : wavelength::knownLines(elements))
        if (line.nm >= low && line.nm <= high)
            marks.push_back({axis.keyOfWavelength(line.nm), wavelength::lineLabel(line)});
    return marks;
}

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
