#pragma once

#include "measure/profile.h"

#include <vector>

namespace dunel::wavelength {

// A lamp's profile less its background, to ask whether two lines a mapping
// puts side by side show as one top. A line need not make a peak of its
// own: next to a neighbour closer than about a line width, or clipped
// together with it, the two show one wide top, yet both are there.
class LineSignal {
public:
    // profile holds the frame's columns firstColumn, firstColumn + 1 ...;
    // lineWidth is the FWHM of one line, in columns.
    LineSignal(const measure::Profile &profile, int firstColumn, double lineWidth);

    // Whether the profile shows the two wavelengths as one top: the signal
    // at both stands out as a peak must, the lower a quarter of the top at
    // least, and stays above half the lower all the way between the
    // columns the mapping puts them at.
    bool joined(const std::vector<double> &coefficients, double nmA, double nmB) const;

private:
    std::vector<double> signal_;
    int firstColumn_;
    double threshold_;
};

} // namespace dunel::wavelength
