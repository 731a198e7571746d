// Air and vacuum wavelengths and Raman shift against published values, and
// the uniform Raman axis the spectrum files are written on.
#include "spectrum/raman_shift.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dunel::spectrum;

// NIST's air and vacuum wavelengths of the sodium D lines and H-alpha.
TEST(RamanShift, AirWavelengthsToVacuumAsPublished)
{
    struct Line {
        double air, vacuum;
    };
    for (const Line line : {Line{588.9950, 589.1583}, Line{589.5924, 589.7558}, Line{656.279, 656.461},
                            Line{404.6563, 404.7708}}) {
        EXPECT_NEAR(airToVacuum(line.air), line.vacuum, 0.002) << line.air;
        EXPECT_NEAR(vacuumToAir(airToVacuum(line.air)), line.air, 1e-10) << "the inverse, to rounding";
    }
}

TEST(RamanShift, KnownPairsAndTheSignOfStokes)
{
    // The sodium D doublet is 17.196 cm⁻¹ apart.
    EXPECT_NEAR(ramanShift(588.9950, 589.5924), 17.196, 0.01);
    EXPECT_NEAR(ramanShift(589.5924, 588.9950), -17.196, 0.01) << "anti-Stokes is negative";
    // Silicon's 520.7 cm⁻¹ band under a 532.0 nm laser lies near
    // 1e7 / (1e7 / 532.0 − 520.7) = 547.157 nm.
    const double silicon = wavelengthOfShift(532.0, 520.7);
    EXPECT_NEAR(ramanShift(532.0, silicon), 520.7, 1e-6);
    EXPECT_NEAR(silicon, 547.157, 0.01);
    // In air the shift of the same two wavelengths is smaller by n: a
    // vacuum-free computation would be 0.03 % off.
    const double plain = 1e7 / 532.0 - 1e7 / silicon;
    EXPECT_NEAR(plain / 520.7, 1.000278, 0.00002);
}

// A spectrum on an even nm grid brought to an even shift grid: the ends
// kept, the shifts evenly spaced, the values those of the spectrum there;
// and a CSV step in cm⁻¹ on its multiples.
TEST(RamanShift, SpectrumOnAGridEvenInShift)
{
    const double laser = 532.3;
    std::vector<double> nm, values;
    for (int i = 0; i <= 800; ++i) {
        nm.push_back(520 + 0.1 * i); // anti-Stokes, the laser and Stokes
        values.push_back(std::sin(nm.back() / 3));
    }
    const Spectrum s(nm, values);
    EXPECT_FALSE(isUniformInShift(s, laser));
    const Spectrum even = onUniformShiftGrid(s, laser);
    ASSERT_EQ(even.size(), s.size());
    EXPECT_EQ(even.firstNm(), 520);
    EXPECT_EQ(even.lastNm(), s.lastNm());
    EXPECT_TRUE(isUniformInShift(even, laser));
    const auto shifts = ramanShifts(laser, even.wavelengths());
    EXPECT_LT(shifts.front(), 0);
    EXPECT_GT(shifts.back(), 0);
    // Linear interpolation of sin(nm/3) over 0.1 nm: h²/8·max|f''|.
    for (std::size_t i = 0; i < even.size(); ++i)
        EXPECT_NEAR(even.values()[i], std::sin(even.wavelengths()[i] / 3), 0.01 / 8 / 9 * 1.01) << i;

    const Spectrum stepped = resampledToShiftStep(s, laser, 5);
    const auto steps = ramanShifts(laser, stepped.wavelengths());
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_NEAR(steps[i], 5 * std::round(steps[i] / 5), 1e-9) << i;
    EXPECT_GE(stepped.firstNm(), s.firstNm());
    EXPECT_LE(stepped.lastNm(), s.lastNm());
    EXPECT_LT(steps.front() - ramanShift(laser, s.firstNm()), 5);
}
