#include "colour/colour_metrics.h"
#include "colour/correlated_colour_temperature.h"
#include "spectrum/planck.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dunel;
using namespace dunel::colour;

namespace {

// A camera's axis: a quadratic calibration of 1280 columns, uneven steps of
// about 0.4 nm, wider than 380–780.
std::vector<double> cameraAxis()
{
    std::vector<double> nm;
    for (int column = 0; column < 1280; ++column)
        nm.push_back(340 + 0.42 * column - 2.0e-5 * column * column);
    return nm;
}

} // namespace

TEST(CorrelatedColourTemperature, BlackbodiesGiveTheirTemperatureOnTheLocus)
{
    const auto uniform = spectrum::uniformGrid(380, 780, 1);
    const auto camera = cameraAxis();
    double worstK = 0, worstDuv = 0;
    for (double kelvin = 1000; kelvin <= 25000; kelvin *= 1.0373) {
        for (const auto *grid : {&uniform, &camera}) {
            const auto m = colourMetrics(spectrum::blackbody(kelvin, *grid));
            ASSERT_TRUE(m.cct) << kelvin;
            EXPECT_NEAR(m.cct->kelvin, kelvin, 1.0) << kelvin << " K on " << grid->size() << " points";
            EXPECT_NEAR(m.cct->duv, 0, 0.0005) << kelvin;
            worstK = std::max(worstK, std::abs(m.cct->kelvin - kelvin));
            worstDuv = std::max(worstDuv, std::abs(m.cct->duv));
        }
    }
    const auto last = colourMetrics(spectrum::blackbody(25000, camera));
    ASSERT_TRUE(last.cct);
    EXPECT_NEAR(last.cct->kelvin, 25000, 1.0);
    std::printf("worst |ΔT| %.4f K, worst |Duv| %.2e\n", worstK, worstDuv);
}

// A point moved off the locus along the locus's normal keeps the locus
// point's temperature and has the distance moved as its Duv, positive above
// the locus.
TEST(CorrelatedColourTemperature, APointOffTheLocusHasItsDistanceAsDuv)
{
    for (const double kelvin : {1500.0, 2700.0, 4000.0, 6500.0, 12000.0, 20000.0}) {
        const Uv at = planckianUv(kelvin);
        const Uv cooler = planckianUv(kelvin * 0.9999), warmer = planckianUv(kelvin * 1.0001);
        const double tu = warmer.u - cooler.u, tv = warmer.v - cooler.v;
        const double length = std::hypot(tu, tv);
        // The normal with positive v.
        double nu = -tv / length, nv = tu / length;
        if (nv < 0) {
            nu = -nu;
            nv = -nv;
        }
        for (const double duv : {0.02, 0.005, -0.005, -0.02}) {
            const auto cct = correlatedColourTemperature({at.u + duv * nu, at.v + duv * nv});
            ASSERT_TRUE(cct) << kelvin;
            EXPECT_NEAR(cct->kelvin, kelvin, kelvin * 1e-4) << kelvin << " K, Duv " << duv;
            EXPECT_NEAR(cct->duv, duv, 1e-5) << kelvin << " K, Duv " << duv;
        }
    }
    // Beyond the range: nothing.
    EXPECT_FALSE(correlatedColourTemperature(planckianUv(800)));
    EXPECT_FALSE(correlatedColourTemperature(planckianUv(40000)));
}
