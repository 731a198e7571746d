#pragma once

#include <vector>

namespace dunel::wavelength {

// A group of a lamp's lines a mapping puts in the frame (one line, or a
// blend of lines closer than a line width), with the strength the line
// table gives it and the height of the peak it falls on.
struct GroupStrength {
    double nm = 0;     // the group's centre
    double table = 0;  // its lines' table intensities together
    double seen = 0;   // the prominence of its peak; 0 where none
};

// How many groups disagree with the peaks' heights being what the table
// says, up to the camera: a power of the table's intensity (the tone
// curve), a scale, and a smooth trend over the wavelengths (the sensor's
// response, the lamp's glass), fitted robustly. A group disagrees when its
// peak is more than a factor of 4 off that, or it shows no peak where it
// should stand 4 times above the weakest peak found. Too few groups with
// peaks to fit the trend by (fewer than 8): nothing is judged, 0.
int strengthDisagreements(const std::vector<GroupStrength> &groups, double weakestPeak);

} // namespace dunel::wavelength
