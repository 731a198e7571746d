// Which marks' labels are drawn where they would overlap: the stronger
// line's first, never two closer than a label's width.
#include "profile_window/label_thinning.h"

#include <gtest/gtest.h>

#include <cmath>

using dunel::profile_window::LabelPlace;
using dunel::profile_window::labelsToDraw;

TEST(LabelThinning, StrongerLinesKeepTheirLabelsAndNoneOverlap)
{
    struct Case {
        const char *what;
        std::vector<LabelPlace> places;
        std::vector<bool> drawn;
    } cases[] = {
        {"apart: all drawn", {{0, 1}, {10, 1}, {25, 0.1}}, {true, true, true}},
        // Drawn left to right the first and last would stay; the strongest
        // in the middle keeps its label and its neighbours give way.
        {"the strongest of a cluster", {{0, 0.2}, {8, 1}, {16, 0.3}}, {false, true, false}},
        {"a weaker one clear of the strongest stays", {{0, 1}, {8, 0.2}, {16, 0.5}}, {true, false, true}},
        {"equal strength: the earlier", {{0, 1}, {5, 1}}, {true, false}},
        {"a mark off the axis has no label", {{NAN, 1}, {3, 0.1}}, {false, true}},
        {"exactly a width apart do not overlap", {{0, 1}, {10, 1}}, {true, true}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(labelsToDraw(c.places, 10), c.drawn) << c.what;
}
