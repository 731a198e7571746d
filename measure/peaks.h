#pragma once

#include "measure/profile.h"

#include <vector>

namespace dunel::measure {

struct Peak {
    int column = 0;        // the highest sample of the peak
    double position = 0;   // sub-column centre from the fit around the top
    double value = 0;      // the highest sample
    double prominence = 0; // height above the higher of the two valleys beside it
};

struct PeakSettings {
    double minProminence = 10;
    int minDistance = 5; // columns between two peaks; the higher one stays
};

// Peaks of profile, left to right. A peak is a local maximum (the middle of
// a flat top) with both neighbours present; its prominence is measured as the
// drop to the lowest point before a higher value on each side, the valley
// that is higher deciding. Missing columns end a side's search.
std::vector<Peak> findPeaks(const Profile &profile, const PeakSettings &settings);

// Centre of the peak whose top is at column: a weighted parabola through the
// logarithm of the samples above a fifth of its prominence over the base (a
// Gaussian through them), or through the three samples at the top when the
// peak is too narrow for that.
double peakCentre(const Profile &profile, int column, double base);

} // namespace dunel::measure
