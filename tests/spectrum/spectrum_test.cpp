/*
 * Checks spectra held as wavelengths in nm paired with values: what construction refuses, how
 * values are read between and beyond the points, evenly spaced grids, blackbody curves and the
 * comparison of two curves by shape. The Planck and match tests build their wavelengths with
 * uniformGrid, so they depend on the grid test's subject too. Bad input is refused with
 * InvalidSpectrum, while a match that cannot be scored comes back empty.
 */
#include "spectrum/planck.h"
#include "spectrum/spectrum.h"
#include "spectrum/spectrum_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

using namespace dunel::spectrum;

TEST(Spectrum, RefusesWhatIsNotASpectrum)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *what;
        std::vector<double> nm, values;
        const char *reason;
    } cases[] = {
        {"sizes differ", {400, 500}, {1}, "2 wavelengths but 1 values"},
        {"one point", {400}, {1}, "at least two points"},
        {"no points", {}, {}, "at least two points"},
        {"decreasing", {400, 500, 450}, {1, 2, 3}, "450 nm does not follow 500 nm"},
        {"repeated", {400, 500, 500}, {1, 2, 3}, "500 nm does not follow 500 nm"},
        {"not a number", {400, 500}, {1, nan}, "500 nm is not a finite number"},
        {"wavelength not a number", {nan, 500}, {1, 2}, "wavelength 1"},
        {"not positive", {0, 500}, {1, 2}, "wavelength 1 is not a positive"},
    };
    for (const auto &c : cases) {
        try {
            Spectrum(c.nm, c.values);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const InvalidSpectrum &e) {
            // The reason need only occur somewhere in the message. Wavelengths are counted from 1
            // there, so a bad first entry reads "wavelength 1".
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(Spectrum, InterpolatesLinearlyAndHoldsTheEndsBeyond)
{
    // The gaps are 10 and 20 nm, so the weight must come from the wavelengths, not the index: 420
    // is halfway from 410 to 430 and gives (3 + 0) / 2 = 1.5.
    const Spectrum s({400, 410, 430}, {1, 3, 0});
    EXPECT_DOUBLE_EQ(s.valueAt(405), 2);
    EXPECT_DOUBLE_EQ(s.valueAt(420), 1.5);
    EXPECT_DOUBLE_EQ(s.valueAt(430), 0);
    EXPECT_DOUBLE_EQ(s.valueAt(380), 1);
    EXPECT_DOUBLE_EQ(s.valueAt(780), 0);
    EXPECT_TRUE(s.covers(400, 430));
    EXPECT_FALSE(s.covers(399, 430));

    const auto inside = resample(s, {400, 415, 430});
    EXPECT_FALSE(inside.extrapolated);
    EXPECT_EQ(inside.spectrum.values(), (std::vector<double>{1, 2.25, 0}));
    const auto nearest = resample(s, {390, 400, 440});
    EXPECT_TRUE(nearest.extrapolated);
    EXPECT_EQ(nearest.spectrum.values(), (std::vector<double>{1, 1, 0}));
    // Beyond::Zero changes only what lies outside: 390 and 420 give 0 instead of the held 2 and 4,
    // while 405 is still interpolated to 3.
    const auto zero = resample(Spectrum({400, 410}, {2, 4}), {390, 405, 420}, Beyond::Zero);
    EXPECT_TRUE(zero.extrapolated);
    EXPECT_EQ(zero.spectrum.values(), (std::vector<double>{0, 3, 0}));
    EXPECT_THROW(Spectrum().valueAt(400), InvalidSpectrum);
}

TEST(Spectrum, UniformGridEndsOnTheLastPointWithoutDrift)
{
    const auto grid = uniformGrid(380, 780, 0.1);
    // 400 nm in steps of 0.1 is 4000 steps, hence 4001 points. 0.1 has no exact binary form, so
    // adding it up repeatedly would drift off 780.
    ASSERT_EQ(grid.size(), 4001u);
    EXPECT_DOUBLE_EQ(grid.back(), 780);
    // 80 steps of 5 reach 780 and one more would pass 784.9, so the grid stops short of the end
    // asked for.
    EXPECT_EQ(uniformGrid(380, 784.9, 5).back(), 780);
    EXPECT_TRUE(isUniform(Spectrum(grid, std::vector<double>(grid.size(), 1.0))));
    EXPECT_FALSE(isUniform(Spectrum({400, 401, 403}, {1, 1, 1})));
    EXPECT_THROW(uniformGrid(380, 780, 0), InvalidSpectrum);
    EXPECT_THROW(uniformGrid(380, 780, -1), InvalidSpectrum);
    EXPECT_THROW(uniformGrid(780, 380, 1), InvalidSpectrum);
    EXPECT_THROW(uniformGrid(380, 380.5, 1), InvalidSpectrum);
}

// The radiance integrated over all wavelengths is σT⁴/π (Stefan–Boltzmann),
// and it peaks at Wien's λ·T = c2 / 4.965114 — two properties of the law
// itself, neither used by the code.
TEST(Planck, IntegratesToStefanBoltzmannAndPeaksWhereWienSays)
{
    const double sigma = 5.670374419e-8; // W·m⁻²·K⁻⁴, CODATA 2018
    for (const double kelvin : {1000.0, 2856.0, 6500.0, 25000.0}) {
        double total = 0; // W·m⁻²·sr⁻¹, midpoint rule in log wavelength
        const double lo = std::log(10.0), hi = std::log(1e6);
        const int steps = 200000;
        for (int i = 0; i < steps; ++i) {
            // Steps are even in ln λ, where dλ = λ · d(ln λ); that is the extra factor nm in the
            // sum.
            const double nm = std::exp(lo + (i + 0.5) * (hi - lo) / steps);
            total += planckRadiance(nm, kelvin) * nm * (hi - lo) / steps;
        }
        // 1e-4: c2 is CIE's 1.4388e-2, not CODATA's 1.438777e-2 (4·1.6e-5).
        EXPECT_NEAR(total / (sigma * std::pow(kelvin, 4) / std::numbers::pi), 1.0, 1e-4) << kelvin << " K";

        // 1e9 turns metres into nm; at 2856 K the peak lies near 1014.6 nm.
        const double wien = secondRadiationConstant / 4.965114231 / kelvin * 1e9;
        const auto grid = uniformGrid(wien * 0.9, wien * 1.1, wien * 1e-5);
        const Spectrum s = blackbody(kelvin, grid);
        const auto peak = std::max_element(s.values().begin(), s.values().end()) - s.values().begin();
        EXPECT_NEAR(grid[static_cast<std::size_t>(peak)], wien, wien * 2e-5) << kelvin << " K";
    }
    // The exponent is 1.4388e-2 / (1e-7 · 30) = 4796, and e^x overflows a double past about 709.
    EXPECT_EQ(planckRadiance(100, 30), 0.0); // far below the exponent's range, not NaN
    EXPECT_THROW(planckRadiance(500, 0), InvalidSpectrum);
    EXPECT_THROW(planckRadiance(-1, 3000), InvalidSpectrum);
}

// Pearson's correlation over the common range: shape, not scale.
TEST(MatchScore, CorrelationOverTheCommonRange)
{
    const auto grid = uniformGrid(400, 700, 2);
    const auto bump = [&](double centre, double height, double offset) {
        std::vector<double> v;
        for (const double nm : grid)
            v.push_back(offset + height * std::exp(-std::pow((nm - centre) / 20, 2)));
        return Spectrum(grid, v);
    };
    const Spectrum live = bump(550, 1, 0);
    EXPECT_NEAR(*matchScore(live, bump(550, 40, 3)), 1.0, 1e-12);
    // Centres 30 nm apart still overlap a little; with the means taken off the correlation is
    // roughly 0.2, hence the loose bounds.
    const double shifted = *matchScore(live, bump(580, 1, 0));
    EXPECT_LT(shifted, 0.5);
    EXPECT_GT(shifted, 0.0);
    EXPECT_NEAR(*matchScore(live, bump(550, -2, 5)), -1.0, 1e-12);
    // Only 500–600 nm in common: the saved one's shape there.
    EXPECT_NEAR(*matchScore(live, resample(bump(550, 7, 0), uniformGrid(500, 600, 0.5)).spectrum), 1.0, 1e-6);
    // With no common range there is nothing to correlate, and a flat curve has zero variance to
    // divide by; both give an empty result.
    EXPECT_FALSE(matchScore(live, Spectrum({800, 900}, {1, 2})));
    EXPECT_FALSE(matchScore(live, Spectrum({400, 700}, {1, 1}))); // flat
    const Spectrum scaled = scaledToMatch(bump(550, 40, 0), live);
    EXPECT_NEAR(*std::max_element(scaled.values().begin(), scaled.values().end()), 1.0, 1e-12);
}
