#include "measure/calibration.h"
#include "sampling/profile_sampling.h"
#include "simulator/column_profile.h"
#include "simulator/frame_render.h"
#include "simulator/simulator_settings.h"
#include "trends/trend.h"
#include "trends/trend_history.h"
#include "trends/trend_values.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <numbers>

namespace dunel::trends {
namespace {

using measure::noValue;
using measure::Profile;

TEST(TrendText, ReadsEachKind)
{
    const struct {
        const char *text;
        Trend::Kind kind;
        Span span, other;
        double at;
    } cases[] = {
        {"peak:540-550", Trend::Kind::Peak, {540, 550}, {}, 0},
        {"fwhm:540.5-551.25", Trend::Kind::Fwhm, {540.5, 551.25}, {}, 0},
        {"centroid:400-700", Trend::Kind::Centroid, {400, 700}, {}, 0},
        {"integral:.5-10.", Trend::Kind::Integral, {0.5, 10}, {}, 0},
        {"value:532", Trend::Kind::Value, {}, {}, 532},
        {"absorbance:532.5", Trend::Kind::Absorbance, {}, {}, 532.5},
        {"ratio:400-450/500-550", Trend::Kind::Ratio, {400, 450}, {500, 550}, 0},
    };
    for (const auto &c : cases) {
        const TrendParse read = parseTrend(QStringLiteral("  %1 ").arg(QLatin1String(c.text)));
        ASSERT_TRUE(read.trend) << c.text << ": " << read.error.toStdString();
        EXPECT_EQ(*read.trend, (Trend{c.kind, QLatin1String(c.text), c.span, c.other, c.at})) << c.text;
    }
}

TEST(TrendText, RefusesWithTheReason)
{
    const struct {
        const char *text, *reason;
    } cases[] = {
        {"peak", "is not KIND:RANGE"},
        {"height:1-2", "'height' is not a kind of trend"},
        {"Peak:1-2", "'Peak' is not a kind of trend"},
        {"peak:550-540", "does not run upwards"},
        {"peak:540-540", "does not run upwards"},
        {"peak:540", "is not a range"},
        {"peak:1-2-3", "is not a range"},
        {"peak:-1-2", "is not a range"},
        {"integral:1e2-3e2", "'1e2' is not a number"},
        {"value:inf", "'inf' is not a number"},
        {"value:", "'' is not a number"},
        {"value:1-2", "'1-2' is not a number"},
        {"ratio:1-2", "two ranges"},
        {"ratio:1-2/4-3", "does not run upwards"},
        {"peak:1,2-3", "'1,2' is not a number"},
    };
    for (const auto &c : cases) {
        const TrendParse read = parseTrend(QLatin1String(c.text));
        EXPECT_FALSE(read.trend) << c.text;
        EXPECT_TRUE(read.error.contains(QLatin1String(c.reason))) << c.text << ": " << read.error.toStdString();
        EXPECT_TRUE(read.error.startsWith(QStringLiteral("trend '%1'").arg(QLatin1String(c.text))))
            << read.error.toStdString();
    }
}

Trend trend(const char *text)
{
    const TrendParse read = parseTrend(QLatin1String(text));
    EXPECT_TRUE(read.trend) << read.error.toStdString();
    return read.trend.value_or(Trend{});
}

measure::Calibration linearCalibration(double start, double step)
{
    const auto fit = measure::fitCalibration({{0, start}, {100, start + 100 * step}}, 1);
    EXPECT_TRUE(fit.calibration) << fit.error.toStdString();
    return *fit.calibration;
}

// Bands whose areas and centres follow by hand: a ramp, a constant, a
// Gaussian, on columns and on a wavelength axis running backwards (the
// end intervals counted by their part inside the range).
TEST(TrendValue, IntegralsCentroidsAndRatiosOfKnownBands)
{
    Profile ramp, gauss;
    for (int i = 0; i < 200; ++i) {
        ramp.push_back(i + 10); // profile starts at column 10: y = column
        gauss.push_back(80 * std::exp(-0.5 * std::pow((i - 100.3) / 6.0, 2)) + 5);
    }
    const TrendAxis columns = TrendAxis::columns(10, 200);
    // Column 10 + i at 700 − 0.5·(10 + i) nm: 695 down to 595.5.
    const TrendAxis backwards = TrendAxis::wavelengths(linearCalibration(700, -0.5), 10, 200);
    const double rampArea = (120.25 * 120.25 - 20.5 * 20.5) / 2;
    const double rampCentroid = 2.0 / 3 * (std::pow(120.25, 3) - std::pow(20.5, 3)) / (120.25 * 120.25 - 20.5 * 20.5);
    const double gaussArea = 80 * 6 * std::sqrt(2 * std::numbers::pi) * 0.5 + 5 * 90; // nm: half a column each
    const struct {
        const char *text;
        const TrendAxis &axis;
        const Profile &profile;
        double expected, tolerance;
    } cases[] = {
        {"integral:20.5-120.25", columns, ramp, rampArea, 1e-9},
        {"centroid:20.5-120.25", columns, ramp, rampCentroid, 1e-9},
        {"ratio:20-30/110-120", columns, ramp, 25.0 / 115, 1e-12},
        // Column c at 700 − c/2 nm: the ramp is y = 1400 − 2·nm.
        {"integral:620-640", backwards, ramp, 20 * (1400 - 2 * 630.0), 1e-9},
        {"value:640.25", backwards, ramp, 1400 - 2 * 640.25, 1e-9},
        // The Gaussian's centre at column 110.3 is 644.85 nm; ±45 nm holds it
        // all, on a background of 5 over 90 nm.
        {"integral:599.85-689.85", backwards, gauss, gaussArea, 1e-3},
        {"centroid:614.85-674.85", backwards, gauss, 644.85, 1e-6},
        {"peak:620-670", backwards, gauss, 644.85, 1e-6},
        {"fwhm:620-670", backwards, gauss, 0.5 * 6 * 2 * std::sqrt(2 * std::log(2.0)), 0.01},
    };
    for (const auto &c : cases) {
        const auto value = trendValue(trend(c.text), c.axis, c.profile);
        ASSERT_TRUE(value) << c.text;
        EXPECT_NEAR(*value, c.expected, c.tolerance) << c.text;
    }
}

// A number made of part of a band would pass for a weaker band: none
// instead, and none for a peak that is only the slope of one outside.
TEST(TrendValue, NoneWhereTheProfileCannotGiveIt)
{
    Profile profile(100, 10);
    profile[40] = noValue;
    for (int i = 60; i < 100; ++i)
        profile[static_cast<std::size_t>(i)] = 10 + i; // rising to the end
    const TrendAxis axis = TrendAxis::columns(0, profile.size());
    for (const char *text : {"integral:30-50", "centroid:39.5-40.5", "value:40", "value:39.5", "integral:90-100",
                             "value:99.5", "peak:70-80", "peak:10-30", "fwhm:90-99", "ratio:10-20/39-41",
                             "absorbance:20"})
        EXPECT_FALSE(trendValue(trend(text), axis, profile)) << text;
    // Next to the gap, on a sample, the value is there.
    EXPECT_EQ(trendValue(trend("value:39"), axis, profile), 10);
}

TEST(TrendValue, AbsorbanceAgainstTheReferenceAndTheDark)
{
    const TrendAxis axis = TrendAxis::columns(0, 3);
    const Profile signal{50, 28, 10};
    const AbsorbanceReference reference{{100, 100, 100}, {10, 10, 10}};
    const AbsorbanceReference noDark{{100, 100, 100}, {}};
    EXPECT_NEAR(*trendValue(trend("absorbance:0"), axis, signal, &reference), -std::log10(40.0 / 90), 1e-12);
    EXPECT_NEAR(*trendValue(trend("absorbance:0"), axis, signal, &noDark), -std::log10(0.5), 1e-12);
    // Halfway: signal 39, against 100 and 10.
    EXPECT_NEAR(*trendValue(trend("absorbance:0.5"), axis, signal, &reference), -std::log10(29.0 / 90), 1e-12);
    // At the dark: no light passes, which no number of decades says.
    EXPECT_FALSE(trendValue(trend("absorbance:2"), axis, signal, &reference));
}

// The simulated spectrometer's laser line, moved in steps of a known size:
// the peak trend, read on the calibration of the simulator's own axis (a
// quadratic one), follows it to within 0.05 nm, and the width is the blur's.
TEST(TrendValue, FollowsADriftingLaserLine)
{
    const int width = 640;
    simulator::Optics optics;
    optics.start = 400;
    optics.step = 0.5;
    optics.quad = 1e-4;
    optics.fwhm = 3;
    simulator::CameraModel camera;
    camera.tone = {simulator::ToneCurve::Kind::Linear, 1};
    camera.noise = 0;
    std::vector<measure::CalibrationPoint> points;
    for (double column : {0.0, 320.0, 639.0})
        points.push_back({column, simulator::wavelengthAt(optics, column)});
    const auto fit = measure::fitCalibration(points, 2);
    ASSERT_TRUE(fit.calibration) << fit.error.toStdString();
    profile::ProfileRegion region;
    region.row = static_cast<int>(optics.row);
    region.firstColumn = 0;
    region.lastColumn = width - 1;
    const TrendAxis axis = TrendAxis::wavelengths(*fit.calibration, 0, width);

    const double drift = 0.137; // nm per step, not a whole fraction of a column
    for (int k = 0; k <= 20; ++k) {
        const double nm = 590 + k * drift;
        const auto lamp = simulator::lampFromName(QStringLiteral("laser:%1").arg(nm, 0, 'f', 3));
        const simulator::FrameRenderer renderer(simulator::renderProfile(lamp, optics, width), optics, camera, {},
                                                240);
        QImage frame(width, 240, QImage::Format_RGB32);
        renderer.render(0, frame.bits(), frame.bytesPerLine());
        region.channel = profile::Channel::Max;
        const Profile sampled = measure::toProfile(profile::sampleProfile(frame, region));
        const auto centre = trendValue(trend("peak:585-600"), axis, sampled);
        ASSERT_TRUE(centre) << nm;
        EXPECT_NEAR(*centre, nm, 0.05) << "step " << k;
        // The blur's FWHM widened by the pixel's width (a variance of 1/12
        // column²), in nm at the line's local dispersion.
        const double column = *simulator::columnOf(optics, nm);
        const double sigma = std::sqrt(std::pow(optics.fwhm / (2 * std::sqrt(2 * std::log(2.0))), 2) + 1.0 / 12);
        const double expectedWidth = 2 * std::sqrt(2 * std::log(2.0)) * sigma * (optics.step + 2 * optics.quad * column);
        const auto fwhm = trendValue(trend("fwhm:585-600"), axis, sampled);
        ASSERT_TRUE(fwhm);
        EXPECT_NEAR(*fwhm, expectedWidth, 0.05 * expectedWidth) << "step " << k;
    }
}

// Hours at 100 profiles a second stay within the bound, cover the last
// `keep` and no more, and each point is the mean of its bin's values.
TEST(TrendHistory, KeepsTheLastHoursInBoundedMemory)
{
    TrendHistory history(std::chrono::hours(1), 1000);
    history.reset(2);
    const double start = 1.8e9;
    std::size_t largest = 0;
    for (int i = 0; i < 100 * 3 * 3600; ++i) {
        const double t = start + i * 0.01;
        // The second trend has a value only every other profile.
        history.add(t, {t - start, i % 2 == 0 ? std::optional(2.0) : std::nullopt});
        largest = std::max(largest, history.points(0).size());
    }
    EXPECT_LE(largest, 1001u);
    const double last = start + (100 * 3 * 3600 - 1) * 0.01;
    const auto &points = history.points(0);
    EXPECT_GE(points.front().seconds, last - 3600);
    EXPECT_LT(points.front().seconds, last - 3600 + 2 * history.binSeconds());
    for (const auto &p : points)
        EXPECT_NEAR(p.value, p.seconds - start, 1e-6); // the mean of t − start at the mean t
    EXPECT_EQ(history.latest(0), last - start);
    for (const auto &p : history.points(1))
        EXPECT_EQ(p.value, 2.0);
    history.reset(1);
    EXPECT_TRUE(history.points(0).empty());
    EXPECT_FALSE(history.latest(0));
}

} // namespace
} // namespace dunel::trends
