/*
 * Picks labels greedily, strongest first, and returns one flag per place in the caller's order.
 * With width 40, labels at 100, 130 and 160 of strengths 1, 0.5 and 0.8 leave 100 and 160 drawn,
 * and 130 dropped.
 */
#include "profile_window/label_thinning.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace dunel::profile_window {

std::vector<bool> labelsToDraw(const std::vector<LabelPlace> &places, double width)
{
    std::vector<std::size_t> order(places.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting indices keeps the places untouched; stability settles ties.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return places[a].strength > places[b].strength; });
    std::vector<bool> drawn(places.size(), false);
    std::vector<double> taken; // the pixels of the labels drawn
    for (const std::size_t i : order) {
        const double at = places[i].pixel;
        // A place without a finite position stays undrawn and blocks no other.
        if (!std::isfinite(at))
            continue;
        const bool clear = std::none_of(taken.begin(), taken.end(), [&](double other) { return std::abs(other - at) < width; });
        if (clear) {
            drawn[i] = true;
            taken.push_back(at);
        }
    }
    return drawn;
}

} // namespace dunel::profile_window
