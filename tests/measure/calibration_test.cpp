/*
 * Checks the fit that turns columns into wavelengths, first on exact data, then on data with known
 * errors, then on input it must refuse. fitCalibration takes points of column and nanometres with
 * a degree, and gives either a calibration or an error text. The last test guards the order and
 * range of the table of lamp lines.
 */
#include "measure/calibration.h"
#include "measure/lamp_lines.h"


#include <gtest/gtest.h>

#include <cmath>

using namespace dunel::measure;

namespace {

// The points lie exactly on the mapping, so a fit of the right degree has to recover it and leave
// no residuals.
std::vector<CalibrationPoint> pointsOf(const std::vector<double> &columns, auto mapping)
{
    std::vector<CalibrationPoint> points;
    for (double column : columns)
        points.push_back({column, mapping(column)});
    return points;
}

TEST(Calibration, RecoversAKnownLinearAndCubicMapping)
{
    const auto linear = [](double x) { return 380.0 + 0.1875 * x; };
    // The slope, 0.25 - 8e-5 x + 1.8e-8 x², is never zero, so this curve keeps rising and is not
    // refused for turning back.
    const auto cubic = [](double x) { return 350.0 + 0.25 * x - 4e-5 * x * x + 6e-9 * x * x * x; };
    struct Case {
        const char *name;
        std::function<double(double)> mapping;
        std::vector<double> columns;
        int degree;
    } const cases[] = {
        {"linear from two points", linear, {212.4, 1710.9}, 1},
        {"linear from five points", linear, {12.5, 400, 811.25, 1200, 1900.75}, 1},
        {"cubic from four points", cubic, {100, 600.5, 1100, 1800}, 3},
        {"cubic from seven points", cubic, {40, 300, 555.5, 900, 1234, 1500, 1910}, 3},
    };
    for (const Case &c : cases) {
        const CalibrationFit fit = fitCalibration(pointsOf(c.columns, c.mapping), c.degree);
        ASSERT_TRUE(fit.calibration) << c.name << ": " << fit.error.toStdString();
        const Calibration &cal = *fit.calibration;
        // The columns run past the fitted points on both sides, for instance below 212.4 and above
        // 1710.9 in the first case, so extrapolation is held to the same tolerance.
        for (double x = 0; x <= 1919; x += 17.5)
            EXPECT_NEAR(cal.wavelengthAt(x), c.mapping(x), 1e-8) << c.name << " at column " << x;
        for (double r : cal.residuals)
            EXPECT_NEAR(r, 0, 1e-8) << c.name;
        EXPECT_NEAR(cal.rSquared, 1, 1e-12) << c.name;
    }
}

TEST(Calibration, ResidualsAndRSquaredOfAnInexactFit)
{
    // Three points off a line by +1, −2, +1 nm: the line through them keeps
    // those residuals.
    const CalibrationFit fit = fitCalibration({{0, 401}, {100, 448}, {200, 501}}, 1);
    ASSERT_TRUE(fit.calibration);
    // The line is 400 + 0.5 x. The errors sum to 0, and so do the errors times their columns (0 -
    // 200 + 200), so least squares leaves it where it is.
    const auto &r = fit.calibration->residuals;
    ASSERT_EQ(r.size(), 3u);
    // A residual is the given wavelength minus the fitted one: 401 - 400 = 1.
    EXPECT_NEAR(r[0], 1, 1e-9);
    EXPECT_NEAR(r[1], -2, 1e-9);
    EXPECT_NEAR(r[2], 1, 1e-9);
    // Total sum of squares about the mean 450: 49² + 2² + 51² = 5006.
    EXPECT_NEAR(fit.calibration->rSquared, 1 - 6.0 / 5006.0, 1e-12);
    // The constant term is printed with three decimals.
    EXPECT_NE(fit.calibration->formula().indexOf(QStringLiteral("400.000")), -1)
        << fit.calibration->formula().toStdString();
}

TEST(Calibration, RefusesWhatCannotBeFitted)
{
    // Degree n needs n + 1 points. Columns 10.001 and 10.002 count as the same one, so equality is
    // not exact. The row that turns back gives 400 + 1.75 x - 0.0075 x², which peaks near column
    // 117, between its points.
    struct Case {
        const char *name;
        std::vector<CalibrationPoint> points;
        int degree;
        const char *says;
    } const cases[] = {
        {"one point", {{10, 500}}, 1, "at least 2"},
        {"no points", {}, 1, "at least 2"},
        {"cubic from three", {{0, 400}, {10, 450}, {20, 500}}, 3, "at least 4"},
        {"same column twice", {{10, 500}, {10, 546.07}, {30, 611.6}}, 1, "twice"},
        {"same peak picked twice", {{10.001, 500}, {10.002, 501}}, 1, "twice"},
        {"same wavelength twice", {{10, 546.07}, {90, 546.07}}, 1, "two columns"},
        {"degree 4", {{0, 400}, {1, 410}, {2, 420}, {3, 430}, {4, 440}}, 4, "degree 1 to 3"},
        {"degree 0", {{0, 400}, {1, 410}}, 0, "degree 1 to 3"},
        {"not a number", {{0, 400}, {std::nan(""), 410}}, 1, "above 0 nm"},
        {"no wavelength", {{0, 400}, {5, 0}}, 1, "above 0 nm"},
        {"turns back", {{0, 400}, {100, 500}, {200, 450}}, 2, "turns back"},
        {"absurd wavelengths", {{10, 1e308}, {200, 1.7e308}}, 1, "outside 100 to 20000 nm"},
        {"below the range", {{10, 50}, {200, 450}}, 1, "50 nm is outside"},
        {"above the range", {{10, 500}, {200, 25000}}, 1, "25000 nm is outside"},
    };
    for (const Case &c : cases) {
        const CalibrationFit fit = fitCalibration(c.points, c.degree);
        EXPECT_FALSE(fit.calibration) << c.name;
        EXPECT_NE(fit.error.indexOf(QString::fromUtf8(c.says)), -1) << c.name << ": " << fit.error.toStdString();
    }
}

TEST(LampLines, AreInIncreasingOrderWithinTheVisible)
{
    const auto &lines = fluorescentLampLines();
    // Stops here on an empty table, which the loop would pass without checking anything.
    ASSERT_FALSE(lines.empty());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_GT(lines[i].wavelength, 380);
        EXPECT_LT(lines[i].wavelength, 720);
        if (i > 0) {
            // Strictly greater, so a line listed twice fails too.
            EXPECT_GT(lines[i].wavelength, lines[i - 1].wavelength);
        }
    }
}

} // namespace
