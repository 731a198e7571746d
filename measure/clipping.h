#pragma once

#include "measure/profile.h"

#include <vector>

namespace dunel::measure {

// The top of an 8-bit channel: a pixel there may have been brighter.
constexpr double clipLevel = 255.0;

// Columns whose raw value reached the top of the range. Fed the per-column
// maximum over the rows of a band, one clipped pixel marks its column.
std::vector<int> clippedColumns(const Profile &raw, double level = clipLevel);

} // namespace dunel::measure
