#pragma once

#include "profile_window/spectral_axis.h"
#include "wavelength/auto_calibration.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace dunel::profile_window {

// A thin vertical mark on the plot's axis, with its label.
struct LineMark {
    double key = 0;
    QString label;
    // Which label gives way where labels would overlap: the weaker line's.
    double strength = 0;

    friend bool operator==(const LineMark &, const LineMark &) = default;
};

// The known lines of the chosen elements (wavelength/line_identification)
// that fall between the frame columns firstColumn and lastColumn on the
// calibration, where the axis puts them. None uncalibrated: a line has no
// place on an axis of columns. A line's strength is its intensity in the
// table over that of its element's strongest line (each element's table
// has a scale of its own).
std::vector<LineMark> elementMarks(const SpectralAxis &axis, const QStringList &elements, double firstColumn,
                                   double lastColumn);

// A calibration proposal's matched lines at the columns they were found
// at, each labelled with its line and its residual (line − fit, nm).
std::vector<LineMark> proposalMarks(const SpectralAxis &axis, const std::vector<wavelength::MatchedLine> &matched);

} // namespace dunel::profile_window
