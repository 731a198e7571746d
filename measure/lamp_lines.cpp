/*
 * Serves a fixed table of lines in ascending wavelength, built on the first call and shared by
 * reference afterwards; the 578.00 entry sits near the midpoint of 576.96 and 579.07.
 */
#include "measure/lamp_lines.h"

namespace dunel::measure {

const std::vector<LampLine> &fluorescentLampLines()
{
    static const std::vector<LampLine> lines = {
        {404.66, QStringLiteral("Hg")},
        {435.83, QStringLiteral("Hg")},
        {487.70, QStringLiteral("Tb")},
        {542.40, QStringLiteral("Tb")},
        {546.07, QStringLiteral("Hg")},
        {576.96, QStringLiteral("Hg")},
        {578.00, QStringLiteral("Hg 577/579 doublet, unresolved")},
        {579.07, QStringLiteral("Hg")},
        {611.60, QStringLiteral("Eu")},
    };
    return lines;
}

} // namespace dunel::measure
