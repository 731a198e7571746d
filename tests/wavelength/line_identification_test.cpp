// Peaks of a calibrated plot named by the nearest known line, against
// published values.
#include "simulated_lamp.h"

#include "simulator/column_profile.h"
#include "wavelength/calibration_lamps.h"
#include "wavelength/line_identification.h"
#include "wavelength/line_peaks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dunel;
using namespace dunel::wavelength;

TEST(LineIdentification, LabelsTheLinesOfASimulatedMercuryArgonLamp)
{
    test::SimulatedView view;
    view.lamp = QStringLiteral("hgar");
    view.optics.start = 350;
    view.optics.step = 0.31;
    view.optics.fwhm = 2;
    const auto peaks = findLinePeaks(test::simulatedProfile(view));
    const auto lamp = *calibrationLampLines(QStringLiteral("hgar"));
    const auto known = knownLines();
    int labelled = 0;
    for (const auto &peak : peaks) {
        const double nm = simulator::wavelengthAt(view.optics, peak.position);
        // The lamp's line this peak is, when one lies alone within 1 nm.
        const ReferenceLine *truth = nullptr;
        int near = 0;
        for (const auto &line : lamp)
            if (std::abs(line.nm - nm) < 1.0) {
                truth = &line;
                ++near;
            }
        if (near != 1)
            continue;
        const auto found = identifyLine(nm, known, 0.5);
        ASSERT_TRUE(found) << nm;
        EXPECT_DOUBLE_EQ(found->nm, truth->nm);
        EXPECT_EQ(found->emitter, truth->emitter);
        EXPECT_TRUE(found->element == QLatin1String("Hg") || found->element == QLatin1String("Ar")) << found->element.toStdString();
        ++labelled;
    }
    EXPECT_GE(labelled, 15);
    // A wavelength far from every line has no label.
    EXPECT_FALSE(identifyLine(1500, known, 0.5));
}

TEST(LineIdentification, ChosenElementsOnly)
{
    const auto mercury = knownLines({QStringLiteral("Hg")});
    ASSERT_FALSE(mercury.empty());
    for (const auto &line : mercury)
        EXPECT_EQ(line.element, QLatin1String("Hg"));
    // 589.0 is sodium's D2 and Fraunhofer's D2; with mercury alone it is nothing.
    EXPECT_FALSE(identifyLine(589.0, mercury, 0.5));
    const auto sodium = identifyLine(589.0, knownLines({QStringLiteral("Na")}), 0.5);
    ASSERT_TRUE(sodium);
    EXPECT_NEAR(sodium->nm, 588.995, 1e-3);
    EXPECT_EQ(lineLabel(*sodium), QStringLiteral("Na 589.00"));
    // Every element the table names has lines.
    for (const QString &element : identificationElements())
        EXPECT_FALSE(knownLines({element}).empty()) << element.toStdString();
}

TEST(LineIdentification, APeakOnACalibrationWithinHalfANmOrOneAndAHalfColumns)
{
    // 400 nm at column 0, 0.2 nm per column: the tolerance is 0.5 nm.
    const auto fine = *measure::fitCalibration({{0, 400}, {1000, 600}}, 1).calibration;
    // 1.0 nm per column: 1.5 nm.
    const auto coarse = *measure::fitCalibration({{0, 400}, {400, 800}}, 1).calibration;
    const auto lines = knownLines({QStringLiteral("Hg")});
    struct Case {
        const measure::Calibration *calibration;
        double column;
        const char *label; // nullptr: none
    } cases[] = {
        {&fine, 730.37, "Hg 546.07"},  // at 546.074
        {&fine, 732.0, "Hg 546.07"},   // 546.40, 0.33 nm off
        {&fine, 734.0, nullptr},       // 546.80, 0.73 nm off
        {&coarse, 147.2, "Hg 546.07"}, // 547.2, 1.13 nm off
        {&coarse, 149.0, nullptr},     // 549.0, 2.9 nm off
    };
    for (const Case &c : cases) {
        const auto found = identifyPeak(*c.calibration, c.column, lines);
        if (c.label) {
            ASSERT_TRUE(found) << c.column;
            EXPECT_EQ(lineLabel(*found), QString::fromLatin1(c.label));
        } else {
            EXPECT_FALSE(found) << c.column;
        }
    }
}
