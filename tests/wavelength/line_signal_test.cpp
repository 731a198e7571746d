// Whether two lines a mapping puts side by side show as one top of the
// profile, on profiles drawn from Gaussians over a sloping background.
#include "wavelength/line_signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace dunel;
using dunel::wavelength::LineSignal;

namespace {

// 600 columns, a background rising from 20 to 50, lines of FWHM 3 columns.
measure::Profile drawn(const std::vector<double> &centres, double height = 100)
{
    measure::Profile profile(600);
    const double sigma = 3 / 2.3548;
    for (std::size_t x = 0; x < profile.size(); ++x) {
        double v = 20 + 30 * static_cast<double>(x) / 600;
        for (double c : centres)
            v += height * std::exp(-0.5 * std::pow((static_cast<double>(x) - c) / sigma, 2));
        profile[x] = v;
    }
    return profile;
}

TEST(LineSignal, TwoLinesShowAsOneTopOnlyWhereTheProfileStaysUpBetweenThem)
{
    // 400 nm at column 0, 0.5 nm per column, the profile's columns from 100.
    const std::vector<double> mapping{400, 0.5};
    const int first = 100;
    const auto nmAt = [&](double profileColumn) { return 400 + 0.5 * (profileColumn + first); };
    struct Case {
        const char *what;
        std::vector<double> lines; // profile columns drawn
        double a, b;               // the columns asked about
        bool joined;
    };
    const std::vector<Case> cases = {
        {"a pair a line width apart", {300, 303}, 300, 303, true},
        {"a pair four widths apart", {300, 312}, 300, 312, false},
        {"one line and an empty place beside it", {300}, 300, 303, false},
        {"two places with no line", {300}, 200, 203, false},
        {"beyond the profile's end", {598}, 598, 604, false},
    };
    for (const Case &c : cases) {
        const LineSignal signal(drawn(c.lines), first, 3);
        EXPECT_EQ(signal.joined(mapping, nmAt(c.a), nmAt(c.b)), c.joined) << c.what;
        EXPECT_EQ(signal.joined(mapping, nmAt(c.b), nmAt(c.a)), c.joined) << c.what << ", asked the other way";
    }
    // A mapping running the other way over the same profile.
    const LineSignal signal(drawn({300, 303}), first, 3);
    const std::vector<double> reversed{400 + 0.5 * 1000, -0.5};
    const auto reversedNm = [&](double profileColumn) { return 900 - 0.5 * (profileColumn + first); };
    EXPECT_TRUE(signal.joined(reversed, reversedNm(300), reversedNm(303)));
    EXPECT_FALSE(signal.joined(reversed, reversedNm(290), reversedNm(293)));
}

} // namespace
