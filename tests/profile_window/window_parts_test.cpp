// The profile window's parts that work on their own, without the program:
// where the window is placed, the calibration dialog's fit, and the frame
// view's drag and coordinates.

#include "profile_window/calibration_dialog.h"
#include "simulator/column_profile.h"
#include "profile_window/frame_view.h"
#include "profile_window/store_dialog.h"
#include "profile_window/window_placement.h"
#include "profile_window/window_settings.h"
#include "instrument/shared_store.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(WindowPlacement, BesideOrBelowFormOneAndTwoWhereItFits)
{
    using dunel::profile_window::placeApart;
    const std::vector<QRect> classic{{0, 0, 350, 700}, {355, 0, 350, 310}};
    struct Case {
        const char *what;
        QRect screen;
        QRect expected;
    } const cases[] = {
        // Room enough to the right: there, at the size it wants.
        {"wide screen", {0, 0, 1920, 1080}, {713, 0, 1000, 640}},
        // Not to the right, but below (a tall screen): shrunk to the room.
        {"tall screen", {0, 0, 1200, 1600}, {0, 708, 1000, 640}},
        {"right room smaller than wanted", {0, 0, 1400, 800}, {713, 0, 687, 640}},
        // Right of Form1 and below Form2, where the test windows are.
        {"small screen", {0, 0, 1024, 768}, {358, 318, 666, 450}},
        // No room at its smallest: the largest room, pushed back onto the screen.
        {"tiny screen", {0, 0, 800, 600}, {300, 200, 500, 400}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(placeApart(c.screen, {1000, 640}, {500, 400}, classic), c.expected) << c.what;
    // Nothing to avoid: where the screen begins.
    EXPECT_EQ(placeApart({100, 50, 1920, 1080}, {1000, 640}, {500, 400}, {}), QRect(100, 50, 1000, 640));
}

TEST(CalibrationDialog, FitsAsPointsArePickedAndRefusesWhatCannotBeFitted)
{
    const std::vector<dunel::measure::Peak> peaks = {{100, 100.25, 200, 150}, {700, 699.5, 180, 120}};
    dunel::profile_window::CalibrationDialog dialog(peaks, std::nullopt);
    EXPECT_FALSE(dialog.calibration());
    auto *save = dialog.findChild<QPushButton *>(QStringLiteral("saveCalibration"));
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->isEnabled());

    // The peak list and the lamp lines start on their first entries: the
    // first peak at 404.66 nm.
    dialog.findChild<QPushButton *>(QStringLiteral("addPoint"))->click();
    dialog.addPoint(699.5, 611.6);
    ASSERT_TRUE(dialog.calibration()) << dialog.fitText().toStdString();
    EXPECT_NEAR(dialog.calibration()->wavelengthAt(100.25), 404.66, 1e-9);
    EXPECT_NEAR(dialog.calibration()->wavelengthAt(699.5), 611.6, 1e-9);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_NE(dialog.fitText().indexOf(QStringLiteral("R²")), -1);

    dialog.setDegree(3);
    EXPECT_FALSE(dialog.calibration());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_NE(dialog.fitText().indexOf(QStringLiteral("at least 4")), -1) << dialog.fitText().toStdString();
}

TEST(CalibrationDialog, RefusesAbsurdWavelengthsAndWarnsOfAPoorFit)
{
    dunel::profile_window::CalibrationDialog dialog({}, std::nullopt);
    auto *save = dialog.findChild<QPushButton *>(QStringLiteral("saveCalibration"));
    ASSERT_TRUE(save);
    dialog.addPoint(10, 1e308);
    dialog.addPoint(200, 1.7e308);
    EXPECT_FALSE(dialog.calibration());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_NE(dialog.fitText().indexOf(QStringLiteral("outside 100 to 20000 nm")), -1) << dialog.fitText().toStdString();
    EXPECT_EQ(dialog.fitText().indexOf(QStringLiteral("nan")), -1);

    // The middle point some 38 nm off the line through the others: usable
    // at degree 1, with a warning.
    dunel::profile_window::CalibrationDialog poor({}, std::nullopt);
    poor.addPoint(100, 404.66);
    poor.addPoint(400, 546.07);
    poor.addPoint(700, 611.6);
    ASSERT_TRUE(poor.calibration());
    EXPECT_NE(poor.fitText().indexOf(QStringLiteral("Poor fit")), -1) << poor.fitText().toStdString();
    dunel::profile_window::CalibrationDialog good({}, std::nullopt);
    good.addPoint(100, 404.66);
    good.addPoint(700, 611.6);
    ASSERT_TRUE(good.calibration());
    EXPECT_EQ(good.fitText().indexOf(QStringLiteral("Poor fit")), -1) << good.fitText().toStdString();
}

TEST(FrameView, ADragAlongTheSpectrumSetsColumnsRowAndTilt)
{
    using dunel::profile_window::FrameView;
    dunel::profile::ProfileRegion base;
    base.band = 3;
    base.channel = dunel::profile::Channel::Green;
    const auto level = FrameView::dragged({500.7, 200.2}, {100.2, 201.9}, base);
    EXPECT_EQ(level.firstColumn, 100) << "dragged right to left";
    EXPECT_EQ(level.lastColumn, 500);
    EXPECT_EQ(level.row, 201) << "the row where the left end is";
    EXPECT_EQ(level.tilt, 0) << "within two rows of level";
    EXPECT_EQ(level.band, 3);
    EXPECT_EQ(level.channel, dunel::profile::Channel::Green);
    const auto slanted = FrameView::dragged({100, 300}, {500, 260}, base);
    EXPECT_EQ(slanted.row, 300);
    EXPECT_DOUBLE_EQ(slanted.tilt, -0.1);

    // A 1920×1080 frame shown in a 480×360 view: 4 frame pixels per view
    // pixel, letterboxed 45 pixels from the top.
    const QPointF at = FrameView::toFrame({240, 180}, {480, 360}, {1920, 1080});
    EXPECT_DOUBLE_EQ(at.x(), 960);
    EXPECT_DOUBLE_EQ(at.y(), 540);
    EXPECT_DOUBLE_EQ(FrameView::toWidget({0, 0}, {480, 360}, {1920, 1080}).y(), 45);
}

} // namespace

namespace {

// The simulated spectrometer's noiseless column profile of a lamp, the
// brightest of the three channels, in 8-bit levels.
dunel::measure::Profile lampProfile(const char *lamp, const dunel::simulator::Optics &optics, int width)
{
    const auto rendered = dunel::simulator::renderProfile(dunel::simulator::lampFromName(QString::fromLatin1(lamp)),
                                                         optics, width);
    dunel::measure::Profile values;
    for (int x = 0; x < width; ++x) {
        const auto i = static_cast<std::size_t>(x);
        values.push_back(255.0 * std::max({rendered.red[i], rendered.green[i], rendered.blue[i]}));
    }
    return values;
}

} // namespace

TEST(CalibrationDialog, ProposesFromTheLampAndRefusesOrIsRefusedWithoutLosingThePoints)
{
    dunel::simulator::Optics optics;
    optics.start = 700;
    optics.step = -0.25; // the spectrum runs right to left
    dunel::profile_window::CalibrationDialog dialog({}, std::nullopt);
    auto *automatic = dialog.findChild<QPushButton *>(QStringLiteral("calibrateAutomatically"));
    ASSERT_TRUE(automatic);
    EXPECT_FALSE(automatic->isEnabled()) << "no profile to read the lines from yet";

    // A continuum gives nothing to match: refused, the user's points kept.
    dialog.setLampProfile(lampProfile("d65", optics, 1280), 0, 1280);
    EXPECT_TRUE(automatic->isEnabled());
    dialog.addPoint(100, 675);
    dialog.addPoint(900, 475);
    ASSERT_TRUE(dialog.calibration());
    EXPECT_FALSE(dialog.calibrateAutomatically(QStringLiteral("cfl")));
    EXPECT_TRUE(dialog.proposalText().startsWith(QStringLiteral("Refused"))) << dialog.proposalText().toStdString();
    ASSERT_TRUE(dialog.calibration());
    EXPECT_EQ(dialog.calibration()->points.size(), 2u);

    // The lamp's columns 200 to 1279 only: columns still count from the frame's first.
    const auto whole = lampProfile("cfl", optics, 1280);
    dialog.setLampProfile(dunel::measure::Profile(whole.begin() + 200, whole.end()), 200, 1280);
    ASSERT_TRUE(dialog.calibrateAutomatically(QStringLiteral("any"))) << dialog.proposalText().toStdString();
    ASSERT_TRUE(dialog.calibration());
    EXPECT_GE(dialog.calibration()->points.size(), 4u);
    for (double x : {250.0, 600.0, 1000.0})
        EXPECT_NEAR(dialog.calibration()->wavelengthAt(x), 700 - 0.25 * x, 0.5) << x;
    EXPECT_NE(dialog.proposalText().indexOf(QStringLiteral("Hg I 546.07")), -1) << dialog.proposalText().toStdString();
    EXPECT_TRUE(dialog.findChild<QPushButton *>(QStringLiteral("saveCalibration"))->isEnabled());

    // Saved as proposed, it goes with its matched lines and RMS; edited, the
    // lines no longer describe it.
    const auto used = dialog.usedProposal();
    ASSERT_TRUE(used);
    ASSERT_EQ(used->matched.size(), dialog.calibration()->points.size());
    for (std::size_t i = 0; i < used->matched.size(); ++i)
        EXPECT_NEAR(used->matched[i].nm, dialog.calibration()->points[i].wavelength, 1e-3);
    EXPECT_GT(used->rms, 0);
    EXPECT_LE(used->rms, 0.5);
    const int degree = dialog.calibration()->degree;
    dialog.setDegree(degree == 1 ? 2 : 1);
    EXPECT_FALSE(dialog.usedProposal()) << "another degree";
    dialog.setDegree(degree);
    EXPECT_TRUE(dialog.usedProposal());
    dialog.addPoint(1100, 425);
    EXPECT_FALSE(dialog.usedProposal()) << "a point added";

    // Refused by the user: the two points are back.
    dialog.findChild<QPushButton *>(QStringLiteral("refuseProposal"))->click();
    ASSERT_TRUE(dialog.calibration());
    EXPECT_EQ(dialog.calibration()->points.size(), 2u);
    EXPECT_NEAR(dialog.calibration()->wavelengthAt(100), 675, 1e-6);
    EXPECT_FALSE(dialog.usedProposal());
}

// What the window stores for a calibration: an automatic proposal with the
// lines it matched and their RMS, a hand-made one without.
TEST(WindowSettingsFile, StoresAProposalsMatchedLinesAndRms)
{
    QTemporaryDir dir;
    const dunel::profile_window::WindowSettingsFile settings(dir.filePath(QStringLiteral("w.ini")));
    const auto calibration = dunel::measure::fitCalibration({{100, 450}, {500, 550}, {900, 650}, {1200, 725}}, 1).calibration;
    ASSERT_TRUE(calibration);
    dunel::wavelength::CalibrationProposal proposal;
    proposal.lamp = QStringLiteral("cfl");
    proposal.calibration = calibration;
    proposal.rms = 0.042;
    proposal.matched = {{100, 450, 0.01, QStringLiteral("Hg I")}, {500, 550, -0.05, QStringLiteral("Tb3+")},
                        {900, 650, 0.03, QStringLiteral("Eu3+")}, {1200, 725, 0.02, QStringLiteral("Eu3+")}};
    const dunel::instrument::InstrumentKey key{QStringLiteral("cam"), {1280, 720}};
    ASSERT_EQ(settings.setCalibration(key.device, key.frameSize, calibration, {}, proposal), std::nullopt);
    auto opened = dunel::instrument::openInstrumentStore(settings.storeFile(), dir.filePath(QStringLiteral("w.ini")));
    ASSERT_TRUE(opened.store);
    auto stored = opened.store->calibration(key);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->matched.size(), 4u);
    EXPECT_EQ(stored->matched[1].element, QStringLiteral("Tb3+"));
    EXPECT_DOUBLE_EQ(stored->matched[1].residualNm, -0.05);
    EXPECT_EQ(stored->rmsNm, 0.042);
    EXPECT_NE(stored->provenance.madeFrom.indexOf(QStringLiteral("automatic")), -1);

    ASSERT_EQ(settings.setCalibration(key.device, key.frameSize, calibration, {}), std::nullopt);
    opened = dunel::instrument::openInstrumentStore(settings.storeFile(), dir.filePath(QStringLiteral("w.ini")));
    ASSERT_TRUE(opened.store);
    stored = opened.store->calibration(key);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->matched.empty());
    EXPECT_FALSE(stored->rmsNm);
}

// The store's entries with their age, and for each whether it applies to the
// camera as it is now; a removed entry is gone from the file.
TEST(StoreDialog, ListsEntriesWithAgeAndWhyOneDoesNotApplyAndRemovesOne)
{
    using namespace dunel::instrument;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("instruments.json"));
    const QString cam = QStringLiteral("cam");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    dunel::profile::ProfileRegion region;
    const Provenance anHourAgo{now.addSecs(-3600), QStringLiteral("dunel dark --frames=10"), {100.0, 100.0, region}};
    ASSERT_EQ(InstrumentStore::update(file,
                                      [&](InstrumentStore &store) {
                                          store.setDark({cam, {1280, 720}}, StoredDark{0, {1.0}, 10, QStringLiteral("counts"), anHourAgo});
                                          store.setDark({cam, {640, 480}}, StoredDark{0, {1.0}, 10, QStringLiteral("counts"), anHourAgo});
                                      }),
              std::nullopt);
    dunel::profile_window::StoreDialog dialog(file, CurrentSettings{{cam, {640, 480}}, 300.0, 100.0, region});
    QTableWidget *table = dialog.table();
    ASSERT_EQ(table->rowCount(), 2);
    const auto cell = [table](int row, int column) { return table->item(row, column)->text().toStdString(); };
    EXPECT_EQ(cell(0, 2), "1280x720");
    EXPECT_EQ(cell(0, 3), "1 h");
    EXPECT_EQ(cell(0, 5), "not applied: the dark was made at 1280x720, the frame is 640x480");
    EXPECT_EQ(cell(1, 5), "applies; made at exposure 100, now 300");
    EXPECT_EQ(cell(1, 4), "dunel dark --frames=10");

    QSignalSpy removed(&dialog, &dunel::profile_window::StoreDialog::removed);
    dialog.removeRow(0);
    EXPECT_EQ(removed.count(), 1);
    ASSERT_EQ(table->rowCount(), 1);
    const auto opened = InstrumentStore::open(file);
    ASSERT_TRUE(opened.store);
    EXPECT_FALSE(opened.store->dark({cam, {1280, 720}}));
    EXPECT_TRUE(opened.store->dark({cam, {640, 480}}));
}
