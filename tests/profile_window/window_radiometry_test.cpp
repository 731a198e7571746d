// The profile window's radiometry on the simulated spectrometer's stream:
// the units follow the radiometric chain, HDR is offered only with an
// exposure control, a response measured in the window is stored and gives
// the chain's irradiance.
#include "fixtures/window_on_simulator.h"
#include "capture/capture_session.h"
#include "controls/control_device.h"
#include "instrument/instrument_store.h"
#include "measure/calibration.h"
#include "profile_window/profile_window.h"
#include "profile_window/radiometry_panel.h"
#include "profile_window/session_source.h"
#include "profile_window/store_dialog.h"
#include "profile_window/tone_curve_dialog.h"
#include "radiometry/linear_profile.h"
#include "radiometry/radiometric_chain.h"
#include "radiometry/stored_json.h"
#include "simulator/column_profile.h"
#include "simulator/simulator_settings.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>

using namespace dunel;
using capture::CaptureSession;
using capture::SourceChoice;
using profile_window::ProfileWindow;
using profile_window::RadiometryPanel;
using radiometry::Units;

namespace {

using profile_window::test::itemEnabled;
using profile_window::test::simulatorCalibration;
using profile_window::test::slitRegion;
using profile_window::test::WindowOnSimulator;

// The chain on one frame: its linear profile, averaged (one frame), with
// the response divided out when given.
measure::Profile chainOf(const QImage &frame, const profile::ProfileRegion &region, const radiometry::ToneCurve &curve,
                         const radiometry::InstrumentResponse *response = nullptr)
{
    const radiometry::LinearProfile p = radiometry::sampleLinear(frame, region, curve);
    radiometry::ChainInput in;
    in.frames = {{100, p.values, p.codes, p.clipped}};
    in.curve = curve;
    in.response = response;
    const measure::Calibration calibration = simulatorCalibration();
    for (int x = region.firstColumn; x <= region.lastColumn; ++x)
        in.wavelengthsNm.push_back(calibration.wavelengthAt(x));
    return radiometry::runChain(in).values;
}

void expectSameProfile(const measure::Profile &shown, const measure::Profile &chain, double tolerance)
{
    ASSERT_EQ(shown.size(), chain.size());
    int compared = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        ASSERT_EQ(std::isnan(shown[i]), std::isnan(chain[i])) << "column " << i;
        if (!std::isnan(chain[i])) {
            EXPECT_NEAR(shown[i], chain[i], tolerance) << "column " << i;
            ++compared;
        }
    }
    EXPECT_GT(compared, 300);
}

} // namespace

// Counts are the camera's codes; linear is the chain's linear profile of the
// same frame through the chosen curve; the axis and the export say which.
TEST(WindowRadiometry, UnitsShowWhatTheChainGivesForTheSameFrame)
{
    WindowOnSimulator w(QStringLiteral("a"));
    const QImage frame = w.next();
    profile::ProfileRegion region = slitRegion();
    region.channel = profile::Channel::Green;
    ASSERT_EQ(w.window.measured().result, measure::toProfile(profile::sampleProfile(frame, region)));
    EXPECT_TRUE(w.exported().contains(QLatin1String("# units: counts\n")));

    struct Case {
        int curveIndex;
        double gamma;
        radiometry::ToneCurve curve;
        const char *name;
    };
    const Case cases[] = {
        {0, 2.2, radiometry::parseToneCurve("srgb"), "srgb"},
        {1, 2.2, radiometry::parseToneCurve("linear"), "linear"},
        {2, 1.8, radiometry::parseToneCurve("power:1.8"), "power:1.8"},
    };
    w.child<QComboBox>("units")->setCurrentIndex(static_cast<int>(Units::Linear));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.child<QDoubleSpinBox>("gamma")->setValue(c.gamma);
        w.child<QComboBox>("toneCurve")->setCurrentIndex(c.curveIndex);
        // The held frame is measured again in the new unit.
        expectSameProfile(w.window.measured().result, chainOf(frame, region, c.curve), 1e-12);
        const QString csv = w.exported();
        EXPECT_TRUE(csv.contains(QLatin1String("# units: linear\n")));
        EXPECT_TRUE(csv.contains(QStringLiteral("# tone_curve: %1\n").arg(QLatin1String(c.name)))) << csv.toStdString();
    }
    w.window.refreshNow();
    EXPECT_EQ(w.window.plot()->yAxis->label(), QStringLiteral("Signal (linear, fraction of full scale)"));
    // Without a calibration and a response there is no irradiance, and why.
    QString why;
    EXPECT_FALSE(itemEnabled(w.child<QComboBox>("units"), static_cast<int>(Units::RelativeIrradiance), &why));
    EXPECT_TRUE(why.contains(QLatin1String("calibration"))) << why.toStdString();
}

// HDR needs frames taken at chosen exposures: a window fed frames it cannot
// ask for, and a camera without an exposure control, offer none and say
// why; on the simulator a bracket recovers two lines at 100:1 where one
// exposure clips the strong one.
TEST(WindowRadiometry, HdrOnlyWithAnExposureControlAndItRecoversALineRatio)
{
    {
        QTemporaryDir dir;
        CaptureSession pattern(SourceChoice::testPattern(false));
        ASSERT_FALSE(pattern.grabFrame().image.isNull());
        ProfileWindow window(std::make_unique<profile_window::SessionSource>(pattern),
                             dir.filePath(QStringLiteral("profile-window.ini")));
        const auto *hdr = window.findChild<QCheckBox *>(QStringLiteral("hdr"));
        EXPECT_FALSE(hdr->isEnabled());
        EXPECT_TRUE(hdr->toolTip().contains(QLatin1String("no exposure control"))) << hdr->toolTip().toStdString();
        EXPECT_FALSE(window.findChild<QPushButton *>(QStringLiteral("measureToneCurve"))->isEnabled());
    }

    const QString lamp = QStringLiteral("laser:500+laser:600*0.01,gamma=srgb,noise=0,stray=0,fwhm=0");
    WindowOnSimulator w(lamp);
    const auto controls = w.session.openControls();
    controls->setValue(V4L2_CID_EXPOSURE_ABSOLUTE, 25);
    w.next();
    auto *hdr = w.child<QCheckBox>("hdr");
    ASSERT_TRUE(hdr->isEnabled()) << hdr->toolTip().toStdString();
    hdr->setChecked(true); // 4 exposures at ×4: 25, 100, 400, 1600
    EXPECT_EQ(w.panel().units(), Units::Linear); // a bracket is merged in linear units
    w.next();
    EXPECT_EQ(controls->value(V4L2_CID_EXPOSURE_ABSOLUTE), 25);
    EXPECT_TRUE(w.exported().contains(QLatin1String("# hdr_exposures: 25 100 400 1600\n")));

    const auto settings = simulator::parseSimulatorSettings(lamp);
    const simulator::ColumnProfile truth = simulator::renderProfile(settings.lamp, settings.optics, 640);
    const int strong = 192, weak = 352; // (500 − 380) / 0.625, (600 − 380) / 0.625
    const double trueRatio = double(truth.green[strong]) / double(truth.green[weak]);
    const measure::Profile &merged = w.window.measured().result;
    RecordProperty("hdr_ratio_over_truth", std::to_string(merged[strong] / merged[weak] / trueRatio));
    EXPECT_NEAR(merged[strong] / merged[weak] / trueRatio, 1, 0.05) << merged[strong] << " " << merged[weak];
    EXPECT_EQ(w.window.clippedCount(), 0); // the shortest exposure clips nothing

    // One exposure at 1600 clips the strong line.
    hdr->setChecked(false);
    controls->setValue(V4L2_CID_EXPOSURE_ABSOLUTE, 1600);
    w.next();
    const measure::Profile &single = w.window.measured().result;
    EXPECT_LT(single[strong] / single[weak] / trueRatio, 0.5);
    EXPECT_GT(w.window.clippedCount(), 0);
}

// A response measured in the window on a lamp of known spectrum is stored
// in the instrument store with its origin; irradiance is then the chain's
// on the same frame, and the export names the response and its age.
TEST(WindowRadiometry, ResponseMeasuredInTheWindowGivesTheChainsIrradiance)
{
    WindowOnSimulator w(QStringLiteral("a"));
    w.next();
    // Without a calibration it is refused, saying why.
    w.child<QPushButton>("measureResponse")->click();
    EXPECT_TRUE(w.state().contains(QLatin1String("calibration"))) << w.state().toStdString();
    w.window.setCalibration(simulatorCalibration());
    QString why;
    EXPECT_FALSE(itemEnabled(w.child<QComboBox>("units"), static_cast<int>(Units::RelativeIrradiance), &why));
    EXPECT_TRUE(why.contains(QLatin1String("no instrument response"))) << why.toStdString();

    // A lamp that does not exist is refused and nothing starts.
    w.child<QComboBox>("lamp")->setCurrentText(QStringLiteral("blackbody:-5"));
    w.child<QPushButton>("measureResponse")->click();
    EXPECT_TRUE(w.state().startsWith(QLatin1String("Response: "))) << w.state().toStdString();
    EXPECT_FALSE(w.state().contains(QLatin1String("collecting")));

    w.child<QComboBox>("lamp")->setCurrentText(QStringLiteral("a"));
    w.child<QSpinBox>("responseFrames")->setValue(4);
    w.child<QPushButton>("measureResponse")->click();
    for (int n = 0; n < 4; ++n)
        w.next();
    EXPECT_TRUE(w.state().startsWith(QLatin1String("Response stored"))) << w.state().toStdString();
    const auto stored = w.store().response(w.key());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->provenance.settings.region->channel, profile::Channel::Green);
    const radiometry::InstrumentResponse response = radiometry::responseFromJson(stored->data);
    EXPECT_EQ(response.lamp, "a");
    EXPECT_EQ(response.frames, 4);

    ASSERT_TRUE(itemEnabled(w.child<QComboBox>("units"), static_cast<int>(Units::RelativeIrradiance), &why)) << why.toStdString();
    w.child<QComboBox>("units")->setCurrentIndex(static_cast<int>(Units::RelativeIrradiance));
    const QImage frame = w.next();
    profile::ProfileRegion region = slitRegion();
    region.channel = profile::Channel::Green;
    expectSameProfile(w.window.measured().result, chainOf(frame, region, radiometry::parseToneCurve("srgb"), &response),
                      1e-9);
    const QString csv = w.exported();
    EXPECT_TRUE(csv.contains(QLatin1String("# units: relative irradiance\n")));
    EXPECT_TRUE(csv.contains(QLatin1String("# response: a, 4 frames, made "))) << csv.toStdString();

    // Another band: applied, with the warning in the box, the export and
    // the store's list beside the entry's age.
    profile::ProfileRegion narrower = slitRegion();
    narrower.band = 20;
    w.window.setRegion(narrower);
    EXPECT_EQ(w.panel().units(), Units::RelativeIrradiance);
    EXPECT_TRUE(w.state().contains(QLatin1String("made on row 105, band 30"))) << w.state().toStdString();
    w.next();
    EXPECT_TRUE(w.exported().contains(QLatin1String("band 30, tilt 0; now row 105, band 20")));
    profile_window::StoreDialog list(w.dir.filePath(QStringLiteral("instruments.json")),
                                     {w.key(), std::nullopt, std::nullopt, w.window.region()});
    const QTableWidget &table = *list.table();
    int listed = 0;
    for (int row = 0; row < table.rowCount(); ++row)
        if (table.item(row, 0)->text() == QLatin1String("response")) {
            ++listed;
            EXPECT_TRUE(table.item(row, 3)->text().endsWith(QLatin1String(" s"))) << table.item(row, 3)->text().toStdString();
            EXPECT_TRUE(table.item(row, 5)->text().contains(QLatin1String("band 20"))) << table.item(row, 5)->text().toStdString();
        }
    EXPECT_EQ(listed, 1);

    // Another channel: the green response is not applied, and why.
    w.window.setChannelChoice(profile_window::ChannelChoice::Red);
    EXPECT_EQ(w.panel().units(), Units::Linear);
    EXPECT_FALSE(itemEnabled(w.child<QComboBox>("units"), static_cast<int>(Units::RelativeIrradiance), &why));
    EXPECT_TRUE(why.contains(QLatin1String("channel"))) << why.toStdString();
    // Back on green, the unit chosen is shown again.
    w.window.setChannelChoice(profile_window::ChannelChoice::Green);
    EXPECT_EQ(w.panel().units(), Units::RelativeIrradiance);
}

// The box's choices come back in the next window; the unit is the one
// chosen even where the new window cannot show it yet.
TEST(WindowRadiometry, ChoicesAreKeptBetweenRuns)
{
    WindowOnSimulator w(QStringLiteral("a"));
    const profile_window::RadiometryChoices chosen{Units::RelativeIrradiance, 2, 1.8, true, 3, 2.5,
                                                   QStringLiteral("blackbody:3000"), 7};
    w.panel().setChoices(chosen);
    w.child<QSpinBox>("responseFrames")->setValue(8);
    w.child<QSpinBox>("responseFrames")->setValue(7); // an edit saves them
    ProfileWindow again(std::make_unique<profile_window::SessionSource>(w.session),
                        w.dir.filePath(QStringLiteral("profile-window.ini")));
    EXPECT_EQ(again.radiometryPanel()->choices(), chosen);
    EXPECT_EQ(again.radiometryPanel()->units(), Units::Linear); // no calibration yet
}

// The prominence is set in counts and read as 255ths of full scale in a
// linear unit: the mercury lamp's strongest line in green (546.07 nm) stays
// a peak, and nothing that is no line in counts becomes one.
TEST(WindowRadiometry, PeaksInLinearSignalAreLinesAsInCounts)
{
    WindowOnSimulator w(QStringLiteral("hg"));
    w.next();
    const auto columns = [&w] {
        std::vector<int> found;
        for (const measure::Peak &peak : w.window.peaks())
            found.push_back(peak.column);
        return found;
    };
    const std::vector<int> inCounts = columns();
    w.child<QComboBox>("units")->setCurrentIndex(static_cast<int>(Units::Linear));
    const std::vector<int> inLinear = columns();
    const auto nearOneIn = [](const std::vector<int> &found, int column) {
        return std::any_of(found.begin(), found.end(), [column](int c) { return std::abs(c - column) <= 1; });
    };
    EXPECT_TRUE(nearOneIn(inLinear, 266)); // (546.07 − 380) / 0.625
    for (const int column : inLinear)
        EXPECT_TRUE(nearOneIn(inCounts, column)) << column;
}
