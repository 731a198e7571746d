/*
 * Lists columns at or above a level in ascending order; NaN gaps compare false and stay out.
 */
#include "measure/clipping.h"

namespace dunel::measure {

std::vector<int> clippedColumns(const Profile &raw, double level)
{
    std::vector<int> columns;
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (raw[i] >= level)
            columns.push_back(static_cast<int>(i));
    return columns;
}

} // namespace dunel::measure
