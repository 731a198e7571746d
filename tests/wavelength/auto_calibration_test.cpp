// The automatic calibration against the simulated spectrometer, whose
// mapping from column to wavelength is known exactly: seeded tables of
// dispersions, directions, curvatures, offsets, noise and slit widths per
// lamp, and the pictures it must refuse.
#include "simulated_lamp.h"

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
using dunel::wavelength::test::SimulatedView;
using dunel::wavelength::test::simulatedProfile;

namespace {

// Uniform in [low, high) from the generator's raw output, the same on
// every standard library.
double uniform(std::mt19937 &random, double low, double high)
{
    return low + (high - low) * (static_cast<double>(random()) / 4294967296.0);
}

// The lamp's lines span [first, last] nm; the view is centred somewhere in
// their middle, at a dispersion of 0.2 to 1.5 nm per column (log-uniform)
// either way, with or without a curvature of up to a tenth of the linear
// term over the frame, at a random noise, blur and tone curve.
SimulatedView randomView(std::mt19937 &random, const QString &lamp, double first, double last)
{
    SimulatedView view;
    view.lamp = lamp;
    const double dispersion = 0.2 * std::pow(1.5 / 0.2, uniform(random, 0, 1));
    const double direction = random() % 2 ? 1 : -1;
    for (int width : {1920, 1280, 640}) {
        view.width = width;
        if (dispersion * width <= 800)
            break;
    }
    const double w = view.width;
    const double quad = random() % 2 ? 0 : (random() % 2 ? 1 : -1) * uniform(random, 0.02, 0.1) * dispersion / w;
    const double centre = first + (last - first) * uniform(random, 0.3, 0.7);
    view.optics.step = direction * dispersion;
    view.optics.quad = quad;
    view.optics.start = centre - view.optics.step * w / 2 - quad * w * w / 4;
    view.optics.fwhm = uniform(random, 1.5, 3.5);
    view.camera.noise = uniform(random, 0, 3);
    view.camera.seed = static_cast<std::uint32_t>(random());
    view.camera.tone.kind = random() % 2 ? simulator::ToneCurve::Kind::Srgb : simulator::ToneCurve::Kind::Linear;
    return view;
}

QString describe(const SimulatedView &v)
{
    return QStringLiteral("%1 width %2 start %3 step %4 quad %5 fwhm %6 noise %7")
        .arg(v.lamp)
        .arg(v.width)
        .arg(v.optics.start)
        .arg(v.optics.step)
        .arg(v.optics.quad)
        .arg(v.optics.fwhm)
        .arg(v.camera.noise);
}

// The largest error of the proposal between its first and last matched
// line, on a fine grid.
double worstError(const CalibrationProposal &proposal, const simulator::Optics &truth)
{
    const double from = proposal.matched.front().column;
    const double to = proposal.matched.back().column;
    double worst = 0;
    for (int s = 0; s <= 400; ++s) {
        const double x = from + (to - from) * s / 400;
        worst = std::max(worst, std::abs(proposal.calibration->wavelengthAt(x) - simulator::wavelengthAt(truth, x)));
    }
    return worst;
}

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

// Pictures no calibration may be made from. Each is tried with every lamp
// and at a few dispersions and noise seeds.
struct RefusalCase {
    const char *name;
    const char *pictureLamp; // what is in front of the simulator
    const char *claimed;     // the lamp the user names
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, IsRefusedWithAReason)
{
    const RefusalCase c = GetParam();
    std::mt19937 random(7);
    for (int i = 0; i < 8; ++i) {
        SimulatedView view = randomView(random, QString::fromLatin1(c.pictureLamp), 400, 700);
        const CalibrationProposal proposal =
            proposeCalibration(simulatedProfile(view), 0, view.width, QString::fromLatin1(c.claimed));
        EXPECT_FALSE(proposal.accepted()) << c.name << ": accepted " << proposal.matched.size() << " lines, "
                                          << describe(view).toStdString();
        EXPECT_FALSE(proposal.refusal.isEmpty());
    }
}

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

TEST(Refusal, NoiseAloneIsRefused)
{
    std::mt19937 random(3);
    for (int i = 0; i < 5; ++i) {
        measure::Profile noise(1920);
        for (double &v : noise)
            v = uniform(random, 0, 40);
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
    for (const Lamp &lamp : {Lamp{"cfl", 450, 700}, Lamp{"hg", 450, 700}, Lamp{"cfl", 450, 700},
                             Lamp{"ar", 696.54, 922.45}}) {
        const SimulatedView view = randomView(random, QString::fromLatin1(lamp.name), lamp.first, lamp.last);
        const CalibrationProposal proposal = proposeCalibration(simulatedProfile(view), 0, view.width, QStringLiteral("any"));
        ASSERT_TRUE(proposal.accepted()) << lamp.name << ": " << proposal.refusal.toStdString() << " "
                                         << describe(view).toStdString();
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
    const measure::Profile whole = simulatedProfile(view);
    // The columns 300 to 1500 of the frame only.
    const measure::Profile part(whole.begin() + 300, whole.begin() + 1501);
    const CalibrationProposal proposal = proposeCalibration(part, 300, view.width, QStringLiteral("cfl"));
    ASSERT_TRUE(proposal.accepted()) << proposal.refusal.toStdString();
    EXPECT_LE(worstError(proposal, view.optics), 0.5);
    for (const auto &m : proposal.matched) {
        EXPECT_GE(m.column, 300);
        EXPECT_NEAR(simulator::wavelengthAt(view.optics, m.column), m.nm, 0.3) << m.nm;
        EXPECT_FALSE(m.emitter.isEmpty());
        EXPECT_LE(std::abs(m.residual), 0.5);
    }
}

} // namespace
