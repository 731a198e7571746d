#pragma once

#include <vector>

namespace dunel::profile_window {

// A mark's label where it would be drawn: its centre across the axis in
// pixels and how strong its line is.
struct LabelPlace {
    double pixel = 0;
    double strength = 0;
};

// Which labels to draw so that none overlaps another: each is `width`
// pixels across, and the stronger line's label goes first (on a tie the
// earlier one); a label is drawn when it keeps clear of every one already
// drawn. Every mark keeps its line; only labels are left out.
std::vector<bool> labelsToDraw(const std::vector<LabelPlace> &places, double width);

} // namespace dunel::profile_window
