// The automatic calibration against the simulated spectrometer, whose
// mapping from column to wavelength is known exactly: seeded tables of
// dispersions, directions, curvatures, offsets, noise and slit widths per
// lamp. They measure the method, so they run in the plain build only: under
// the sanitizers the 650 views would take minutes.
#include "seeded_views.h"

#include "wavelength/auto_calibration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

using namespace dunel;
using namespace dunel::wavelength;
using namespace dunel::wavelength::test;

namespace {

struct LampCase {
    const char *lamp;
    double first, last; // nm, the lamp's lines
    // Within 0.5 nm at least this often: mercury alone shows 5 to 7 lines,
    // and the gate refuses a few of its views for that; with the lines'
    // strengths off the table's, it refuses a few more.
    int leastGood = 48;
    // Each line's intensity off the table's by up to this factor.
    double lineScatter = 1;
    // The lamp asked for, when not the lamp itself. Asked for "any", the
    // few lines of mercury alone are in a few more views explained as well
    // by Hg-Ar mapped otherwise, and refused as ambiguous.
    const char *asked = nullptr;
};

class SeededLamp : public ::testing::TestWithParam<LampCase> {};

TEST_P(SeededLamp, FindsTheTruthNearlyAlwaysAndNeverAcceptsAWrongAnswer)
{
    const LampCase c = GetParam();
    std::mt19937 random(20261221);
    int good = 0;
    std::string missed;
    for (int i = 0; i < 50; ++i) {
        SimulatedView view = randomView(random, QString::fromLatin1(c.lamp), c.first, c.last);
        view.lineScatter = c.lineScatter;
        view.scatterSeed = static_cast<std::uint32_t>(i + 1);
        const CalibrationProposal proposal =
            proposeCalibration(simulatedProfile(view), 0, view.width, QString::fromLatin1(c.asked ? c.asked : c.lamp));
        if (!proposal.accepted()) {
            missed += "\n  refused (" + proposal.refusal.toStdString() + "): " + describe(view).toStdString();
            continue;
        }
        // What is reported matched is what the calibration was fitted to.
        ASSERT_EQ(proposal.calibration->points.size(), proposal.matched.size()) << describe(view).toStdString();
        for (std::size_t k = 0; k < proposal.matched.size(); ++k) {
            EXPECT_EQ(proposal.calibration->points[k].column, proposal.matched[k].column);
            EXPECT_EQ(proposal.calibration->points[k].wavelength, proposal.matched[k].nm);
        }
        const double error = worstError(proposal, view.optics);
        EXPECT_LE(error, 1.0) << "accepted " << error << " nm off: " << describe(view).toStdString();
        if (error <= 0.5)
            ++good;
        else
            missed += "\n  " + std::to_string(error) + " nm off: " + describe(view).toStdString();
    }
    EXPECT_GE(good, c.leastGood) << missed;
    if (!missed.empty())
        std::printf("within 0.5 nm in %d of 50; the others:%s\n", good, missed.c_str());
}

INSTANTIATE_TEST_SUITE_P(Lamps, SeededLamp,
                         ::testing::Values(LampCase{"cfl", 404.7, 707.0}, LampCase{"hg", 404.7, 579.1, 45},
                                           LampCase{"cfl", 404.7, 707.0, 45, 3}, LampCase{"ne", 540.06, 753.58},
                                           LampCase{"ne", 540.06, 753.58, 45, 3}, LampCase{"ar", 696.54, 922.45},
                                           LampCase{"hgar", 365.02, 922.45}, LampCase{"hgar", 365.02, 922.45, 45, 3},
                                           LampCase{"cfl", 404.7, 707.0, 48, 1, "any"}, LampCase{"hg", 404.7, 579.1, 43, 1, "any"},
                                           LampCase{"ne", 540.06, 753.58, 48, 1, "any"}, LampCase{"ar", 696.54, 922.45, 48, 1, "any"},
                                           LampCase{"hgar", 365.02, 922.45, 48, 1, "any"}),
                         [](const ::testing::TestParamInfo<LampCase> &p) {
                             return std::string(p.param.lamp) + (p.param.lineScatter > 1 ? "_scattered" : "") +
                                    (p.param.asked ? std::string("_as_") + p.param.asked : "");
                         });

} // namespace
