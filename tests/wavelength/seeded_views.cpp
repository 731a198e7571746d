/*
 * Draws random spectrometer views from a caller's generator and measures how far a proposed
 * calibration strays from the mapping a view was built with. Views drawn in turn share that
 * generator, so an added or removed draw changes what follows for the same seed.
 */
#include "seeded_views.h"

#include "simulator/column_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dunel::wavelength::test {

double uniform(std::mt19937 &random, double low, double high)
{
    return low + (high - low) * (static_cast<double>(random()) / 4294967296.0);
}

SimulatedView randomView(std::mt19937 &random, const QString &lamp, double first, double last)
{
    SimulatedView view;
    view.lamp = lamp;
    // A draw of 0 gives 0.2 nm per column, 0.5 about 0.55, and draws near 1 approach 1.5.
    const double dispersion = 0.2 * std::pow(1.5 / 0.2, uniform(random, 0, 1));
    const double direction = random() % 2 ? 1 : -1;
    // Takes the widest frame spanning at most 800 nm: at 0.5 nm per column 1920 would span 960, so
    // 1280 is used. If none fits, 640 stays.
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
    // Solves start + step·x + quad·x² = centre at x = w/2, so neither direction nor curvature
    // shifts the view's middle.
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

double worstError(const CalibrationProposal &proposal, const simulator::Optics &truth)
{
    // Needs a proposal with a calibration and at least one matched line.
    const double from = proposal.matched.front().column;
    const double to = proposal.matched.back().column;
    double worst = 0;
    for (int s = 0; s <= 400; ++s) {
        const double x = from + (to - from) * s / 400;
        worst = std::max(worst, std::abs(proposal.calibration->wavelengthAt(x) - simulator::wavelengthAt(truth, x)));
    }
    return worst;
}

} // namespace dunel::wavelength::test
