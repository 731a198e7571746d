// The profile window's tone-curve sweep on the simulated spectrometer's
// stream: shown, stored, offered, and recovering the camera's curve.
#include "fixtures/window_on_simulator.h"
#include "profile_window/tone_curve_dialog.h"
#include "radiometry/stored_json.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace dunel;
using profile_window::test::itemEnabled;
using profile_window::test::WindowOnSimulator;
using radiometry::Units;

// The exposure sweep on a steady lamp: the measured curve is shown (the
// curve and the sweep's points) with its linearity, stored, and then
// offered as the window's curve; it recovers the camera's sRGB curve.
TEST(WindowRadiometry, ToneCurveSweepRecoversTheCamerasCurve)
{
    WindowOnSimulator w(QStringLiteral("a"));
    w.next();
    EXPECT_FALSE(itemEnabled(w.child<QComboBox>("toneCurve"), 3));

    bool shown = false;
    QTimer::singleShot(0, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<profile_window::ToneCurveDialog *>(top); dialog && dialog->isVisible()) {
                shown = true;
                QCustomPlot *plot = dialog->plot();
                EXPECT_EQ(plot->plottableCount(), 2);
                EXPECT_GE(plot->graph(0)->dataCount(), 20);
                EXPECT_TRUE(dialog->findChild<QLabel *>(QStringLiteral("linearity"))->text().contains(QLatin1String("RMS")));
                dialog->accept();
            }
    });
    EXPECT_EQ(w.window.measureToneCurve(), std::nullopt);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(w.state().startsWith(QLatin1String("Tone curve stored."))) << w.state().toStdString();

    const auto stored = w.store().toneCurve(w.key());
    ASSERT_TRUE(stored);
    const radiometry::ToneCurve measured = radiometry::toneCurveFromJson(stored->data);
    const radiometry::ToneCurve truth = radiometry::parseToneCurve("srgb");
    // Where 8-bit steps and read noise leave a code to fit: from code 16
    // and 1 % of full scale. Below 2 % a code spans several percent of its
    // value and the window's few pixels per step leave the read noise in
    // the knots there (seen up to 2.2 % on a loaded machine), so those codes
    // are held to 3 % and the rest to 2 %.
    double worst = 0, worstNearBlack = 0;
    int worstCode = 0, worstNearBlackCode = 0;
    for (int code = 16; code <= 254; ++code) {
        const double linear = truth.linearise(code);
        if (linear < 0.01)
            continue;
        const double off = std::abs(measured.linearise(code) / linear - 1);
        const bool nearBlack = linear < 0.02;
        double &most = nearBlack ? worstNearBlack : worst;
        if (off > most) {
            most = off;
            (nearBlack ? worstNearBlackCode : worstCode) = code;
        }
    }
    RecordProperty("worst_relative_error", std::to_string(worst));
    RecordProperty("worst_relative_error_near_black", std::to_string(worstNearBlack));
    EXPECT_LT(worst, 0.02) << "at code " << worstCode;
    EXPECT_LT(worstNearBlack, 0.03) << "at code " << worstNearBlackCode;
    ASSERT_TRUE(itemEnabled(w.child<QComboBox>("toneCurve"), 3));
    w.child<QComboBox>("units")->setCurrentIndex(static_cast<int>(Units::Linear));
    w.child<QComboBox>("toneCurve")->setCurrentIndex(3);
    EXPECT_EQ(w.window.units().curve, measured);
}
