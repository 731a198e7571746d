// The template search and the drawn profile on neon, whose dense lines
// read backwards look much like themselves: 585–650 nm laid over 692–750 nm
// meets as many peaks as the truth does, so counting matched peaks alone
// took the mirror image at about 1 nm per column in 640 columns.
#include "simulated_lamp.h"

#include "simulator/column_profile.h"
#include "wavelength/calibration_lamps.h"
#include "wavelength/line_peaks.h"
#include "wavelength/profile_template.h"
#include "wavelength/template_search.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dunel;
using namespace dunel::wavelength;
using dunel::wavelength::test::SimulatedView;
using dunel::wavelength::test::simulatedProfile;

namespace {

struct NeonView {
    double start, step, quad, fwhm;
};

class NeonTemplate : public ::testing::TestWithParam<NeonView> {};

SimulatedView neonView(const NeonView &v)
{
    SimulatedView view;
    view.lamp = QStringLiteral("ne");
    view.width = 640;
    view.optics.start = v.start;
    view.optics.step = v.step;
    view.optics.quad = v.quad;
    view.optics.fwhm = v.fwhm;
    view.camera.noise = 1;
    return view;
}

// Among the guesses is one near the truth, and every guess that is not
// near it draws the profile clearly worse than the truth does.
TEST_P(NeonTemplate, FindsTheTruthAndDrawsItBetterThanAnyOtherGuess)
{
    const SimulatedView view = neonView(GetParam());
    const measure::Profile profile = simulatedProfile(view);
    const std::vector<LinePeak> peaks = findLinePeaks(profile);
    const auto lines = *calibrationLampLines(QStringLiteral("ne"));
    const double width = typicalLineWidth(peaks);
    const std::vector<TemplateGuess> guesses = searchTemplate(peaks, lines, 0.15, 2, 0, view.width - 1, 20);
    ASSERT_FALSE(guesses.empty());

    // Near the truth: in the middle of the frame within 10 columns, and the
    // dispersion within a fifth (a linear guess of a curved mapping).
    const auto isTruth = [&](const TemplateGuess &g) {
        const double middle = view.width / 2.0;
        const double slope = view.optics.step + 2 * view.optics.quad * middle;
        const double at = g.offset + g.dispersion * middle + g.curvature * middle * middle;
        return std::abs(at - simulator::wavelengthAt(view.optics, middle)) < 10 * std::abs(slope)
               && std::abs((g.dispersion + 2 * g.curvature * middle) / slope - 1) < 0.2;
    };
    const ObservedShape observed = observedShape(profile, 0, width);
    const std::vector<double> truth{view.optics.start, view.optics.step, view.optics.quad};
    const double truthDrawn = templateMatch(observed, truth, lines, width);
    bool found = false;
    for (const auto &g : guesses) {
        if (isTruth(g)) {
            found = true;
            continue;
        }
        EXPECT_LT(templateMatch(observed, {g.offset, g.dispersion, g.curvature}, lines, width), truthDrawn - 0.1)
            << "guess " << g.offset << " + " << g.dispersion << "·x";
    }
    EXPECT_TRUE(found);
    EXPECT_GT(truthDrawn, 0.7);
}

INSTANTIATE_TEST_SUITE_P(Views, NeonTemplate,
                         ::testing::Values(NeonView{330, 0.9, 0, 2.5}, NeonView{960, -1.1, 0, 2.0},
                                           NeonView{300, 0.95, 8e-5, 3.0}, NeonView{1000, -1.2, -1e-4, 1.6}));

TEST(TemplateMatch, ALineWithoutAPeakOrAPeakWithoutALineLowersIt)
{
    // Two lines alone, drawn by a mapping that puts them at columns 40 and 80.
    const std::vector<ReferenceLine> lines{{500, 1, {}}, {520, 1, {}}};
    const std::vector<double> mapping{480, 0.5};
    measure::Profile profile(120, 10.0);
    const auto addPeak = [&](double centre) {
        for (std::size_t i = 0; i < profile.size(); ++i)
            profile[i] += 100 * std::exp(-0.5 * std::pow((static_cast<double>(i) - centre) / 1.2, 2));
    };
    addPeak(40);
    addPeak(80);
    const double both = templateMatch(observedShape(profile, 0, 2.8), mapping, lines, 2.8);
    EXPECT_GT(both, 0.95);
    addPeak(60); // a peak no line explains
    const double extra = templateMatch(observedShape(profile, 0, 2.8), mapping, lines, 2.8);
    EXPECT_LT(extra, both - 0.1);
    // Moved by 40 columns, the mapping puts one line on a peak and one on
    // nothing.
    measure::Profile one(120, 10.0);
    profile = one;
    addPeak(80);
    EXPECT_LT(templateMatch(observedShape(profile, 0, 2.8), mapping, lines, 2.8), 0.8);
    EXPECT_GT(templateMatch(observedShape(profile, 0, 2.8), mapping, {{520, 1, {}}}, 2.8), 0.95);
}

} // namespace
