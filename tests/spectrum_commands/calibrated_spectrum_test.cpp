#include "spectrum_commands/calibrated_spectrum.h"

#include <gtest/gtest.h>

using namespace dunel::spectrum_commands;

// Only columns with both a value and a dark get one; the dark is matched by
// absolute column, whatever first column each was read from.
TEST(SubtractDark, MatchesColumnsAndLeavesUncoveredOnesEmpty)
{
    dunel::instrument::StoredDark dark;
    dark.firstColumn = 12;
    dark.values = {1.0, std::nullopt, 3.0, 4.0};
    const ColumnValues values{10.0, 20.0, 30.0, std::nullopt, 50.0, 60.0};
    // The region starts at column 10: columns 10 and 11 lie before the dark,
    // 13 has no dark value, 15 none of its own.
    const ColumnValues expected{std::nullopt, std::nullopt, 29.0, std::nullopt, 47.0, 56.0};
    EXPECT_EQ(subtractDark(10, values, dark), expected);
}

namespace {

void expectNear(const std::vector<double> &got, const std::vector<double> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

} // namespace

// Rising wavelength whichever way the grating runs; the calibration is read
// at each column's whole index.
TEST(OnCalibratedAxis, RisesInBothDirectionsAndSkipsEmptyColumns)
{
    const auto forward = *dunel::measure::fitCalibration({{0, 400}, {100, 450}}, 1).calibration;
    const auto backward = *dunel::measure::fitCalibration({{0, 700}, {100, 650}}, 1).calibration;
    const ColumnValues values{1.0, std::nullopt, 3.0, 4.0};
    const auto a = onCalibratedAxis(20, values, forward);
    ASSERT_TRUE(a.spectrum) << a.why.toStdString();
    expectNear(a.spectrum->wavelengths(), {410, 411, 411.5});
    EXPECT_EQ(a.spectrum->values(), (std::vector<double>{1, 3, 4}));
    const auto b = onCalibratedAxis(20, values, backward);
    ASSERT_TRUE(b.spectrum) << b.why.toStdString();
    expectNear(b.spectrum->wavelengths(), {688.5, 689, 690});
    EXPECT_EQ(b.spectrum->values(), (std::vector<double>{4, 3, 1}));
    EXPECT_FALSE(onCalibratedAxis(0, {1.0, std::nullopt}, forward).spectrum);
}
