// The automatic calibration against the simulated spectrometer, whose
// mapping from column to wavelength is known exactly: the pictures it must
// refuse, and proposals' lamps and columns (the seeded tables are in
// seeded_lamp_test).
#include "seeded_views.h"

#include "simulator/column_profile.h"
#include "wavelength/auto_calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <random>

using namespace dunel;
using namespace dunel::wavelength;
using namespace dunel::wavelength::test;

namespace {

// Pictures no calibration may be made from. Each is tried with every lamp
// and at a few dispersions and noise seeds.
struct RefusalCase {
    // It becomes the last part of the test's name, so it has to be unique and hold only letters,
    // digits and underscores, as GoogleTest demands.
    const char *name;
    const char *pictureLamp; // what is in front of the simulator
    const char *claimed;     // the lamp the user names
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, IsRefusedWithAReason)
{
    const RefusalCase c = GetParam();
    // The seed is fixed and the generator belongs to one case: a failure comes back on the next
    // run, and adding a case leaves the pictures of the others as they were.
    std::mt19937 random(7);
    for (int i = 0; i < 8; ++i) {
        SimulatedView view = randomView(random, QString::fromLatin1(c.pictureLamp), 400, 700);
        const CalibrationProposal proposal =
            proposeCalibration(simulatedProfile(view), 0, view.width, QString::fromLatin1(c.claimed));
        // EXPECT, not ASSERT, so that one wrongly accepted picture does not hide the remaining
        // rounds.
        EXPECT_FALSE(proposal.accepted()) << c.name << ": accepted " << proposal.matched.size() << " lines, "
                                          << describe(view).toStdString();
        // Not being accepted is only half of it: the refusal must also carry a text.
        EXPECT_FALSE(proposal.refusal.isEmpty());
    }
}

// Three kinds of picture: continuous spectra, a single laser line, and one lamp claimed as
// another. Mercury claimed as mercury-argon belongs to the last kind: sharing an element with the
// claimed lamp is not enough.
INSTANTIATE_TEST_SUITE_P(
    Pictures, Refusal,
    ::testing::Values(RefusalCase{"d65", "d65", "cfl"}, RefusalCase{"d65_any", "d65", "any"},
                      RefusalCase{"blackbody", "blackbody:3000", "cfl"}, RefusalCase{"blackbody_hg", "blackbody:6500", "hg"},
                      RefusalCase{"fluorescent_continuum", "f11", "hg"},
                      RefusalCase{"single_line", "laser:532", "cfl"}, RefusalCase{"single_line_any", "laser:650", "any"},
                      RefusalCase{"neon_as_mercury", "ne", "hg"}, RefusalCase{"neon_as_cfl", "ne", "cfl"},
                      RefusalCase{"neon_as_argon", "ne", "ar"},
                      RefusalCase{"argon_as_mercury", "ar", "hg"}, RefusalCase{"mercury_as_argon", "hg", "ar"},
                      RefusalCase{"cfl_as_argon", "cfl", "ar"}, RefusalCase{"argon_as_neon", "ar", "ne"},
                      RefusalCase{"mercury_as_neon", "hg", "ne"}, RefusalCase{"cfl_as_neon", "cfl", "ne"},
                      RefusalCase{"argon_as_mercury_argon", "ar", "hgar"},
                      RefusalCase{"mercury_as_mercury_argon", "hg", "hgar"},
                      RefusalCase{"cfl_as_mercury_argon", "cfl", "hgar"},
                      RefusalCase{"neon_as_mercury_argon", "ne", "hgar"}),
    [](const ::testing::TestParamInfo<RefusalCase> &p) { return std::string(p.param.name); });

// A plain TEST may share the name Refusal because the parameterised suite is registered as
// Pictures/Refusal.
TEST(Refusal, NoiseAloneIsRefused)
{
    std::mt19937 random(3);
    for (int i = 0; i < 5; ++i) {
        measure::Profile noise(1920);
        for (double &v : noise)
            v = uniform(random, 0, 40);
        // The noise fills the whole frame, from column 0 to its full width of 1920, and no lamp is
        // named that would narrow the choice.
        const CalibrationProposal proposal = proposeCalibration(noise, 0, 1920, QStringLiteral("any"));
        EXPECT_FALSE(proposal.accepted()) << proposal.matched.size() << " lines";
    }
}

TEST(Proposal, AnyLampFindsTheLampAndItsMapping)
{
    std::mt19937 random(11);
    struct Lamp {
        const char *name;
        double first, last;
    };
    // cfl stands twice on purpose of the draw: the generator runs on between rounds, so the second
    // is another view. Argon has a range of its own, as its strong lines lie in the near infrared.
    for (const Lamp &lamp : {Lamp{"cfl", 450, 700}, Lamp{"hg", 450, 700}, Lamp{"cfl", 450, 700},
                             Lamp{"ar", 696.54, 922.45}}) {
        const SimulatedView view = randomView(random, QString::fromLatin1(lamp.name), lamp.first, lamp.last);
        const CalibrationProposal proposal = proposeCalibration(simulatedProfile(view), 0, view.width, QStringLiteral("any"));
        ASSERT_TRUE(proposal.accepted()) << lamp.name << ": " << proposal.refusal.toStdString() << " "
                                         << describe(view).toStdString();
        // The proposal must name the lamp it found, not repeat the "any" it was asked with.
        EXPECT_EQ(proposal.lamp.toStdString(), lamp.name);
        EXPECT_LE(worstError(proposal, view.optics), 0.5) << lamp.name;
    }
}

TEST(Proposal, ColumnsCountFromTheFramesFirstAndMatchesCarryTheirLines)
{
    SimulatedView view;
    view.optics.start = 380;
    view.optics.step = 0.3;
    view.optics.fwhm = 2.5;
    // Must hold at least 1501 columns, since the slice below copies up to and including column
    // 1500.
    const measure::Profile whole = simulatedProfile(view);
    // The columns 300 to 1500 of the frame only.
    const measure::Profile part(whole.begin() + 300, whole.begin() + 1501);
    // 300 is the frame column of the slice's first value, and the width is the whole frame's, not
    // the slice's 1201. Were the offset lost, the mapping would be out by about 300 × 0.3 = 90 nm,
    // far beyond the 0.5 allowed below.
    const CalibrationProposal proposal = proposeCalibration(part, 300, view.width, QStringLiteral("cfl"));
    ASSERT_TRUE(proposal.accepted()) << proposal.refusal.toStdString();
    EXPECT_LE(worstError(proposal, view.optics), 0.5);
    for (const auto &m : proposal.matched) {
        EXPECT_GE(m.column, 300);
        // Checks each match against the simulator's own mapping, not the fitted one; 0.3 nm is
        // about one column here.
        EXPECT_NEAR(simulator::wavelengthAt(view.optics, m.column), m.nm, 0.3) << m.nm;
        EXPECT_FALSE(m.emitter.isEmpty());
        EXPECT_LE(std::abs(m.residual), 0.5);
    }
}

} // namespace
