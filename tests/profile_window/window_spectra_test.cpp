/*
 * Checks what the profile window makes of a measured spectrum: colour metrics, exported files, and
 * saved spectra laid over the live one. Synthetic blackbody frames enter through showFrame, a
 * calibration turns columns into wavelengths, and refreshNow brings panels and plot up to date
 * before they are read. Expected values come from the same 8-bit counts as the frame, so rounding
 * does not count as a difference. One test calls measuredSpectrum directly, and the last builds
 * several windows on one settings file to see what is kept.
 */
#include "colour/colour_metrics.h"
#include "measure/calibration.h"
#include "profile_window/chromaticity_view.h"
#include "profile_window/colour_panel.h"
#include "profile_window/measured_spectrum.h"
#include "profile_window/overlays_panel.h"
#include "profile_window/profile_window.h"
#include "profile_window/quiet_source.h"
#include "spectrum/csv_spectrum.h"
#include "spectrum/planck.h"
#include "spectrum/spectrum_file.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace dunel;
using dunel::profile_window::ColourPanel;
using dunel::profile_window::ProfileWindow;

namespace {

// Columns 0–320 mapped to 380–780 nm; row 120's red is a blackbody at
// kelvin in 8-bit counts, as a camera behind a grating would see it.
constexpr double nmAtColumn0 = 380, nmPerColumn = 1.25;

// Two passes: the first finds the greatest radiance on the axis, the second scales it to 250, just
// under the 8-bit limit. At 4000 K the peak near 724 nm falls at about column 275; at 3000 K
// radiance still rises at 780 nm, so column 320 gets the 250. Columns past 320 stay black.
QImage blackbodyFrame(double kelvin)
{
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(Qt::black);
    double top = 0;
    for (int x = 0; x <= 320; ++x)
        top = std::max(top, spectrum::planckRadiance(nmAtColumn0 + nmPerColumn * x, kelvin));
    for (int x = 0; x <= 320; ++x) {
        const double nm = nmAtColumn0 + nmPerColumn * x;
        frame.setPixel(x, 120, qRgb(static_cast<int>(std::lround(250 * spectrum::planckRadiance(nm, kelvin) / top)), 0, 0));
    }
    return frame;
}

// A blackbody at kelvin saved as dunel's CSV in dir.
QString savedBlackbody(const QTemporaryDir &dir, const char *name, double kelvin)
{
    // 380 to 780 nm in steps of 1 nm, a different grid from the frame's 1.25 nm, so comparing the
    // two needs values between samples.
    spectrum::SpectrumFile file{spectrum::blackbody(kelvin, spectrum::uniformGrid(380, 780, 1)), "W/sr/m2/nm", {}};
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile out(path);
    // EXPECT and not ASSERT, since ASSERT can only be used in a function returning void. The file
    // is closed when out goes out of scope, so the text is complete before a caller opens the
    // path.
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(spectrum::csvSpectrumText(file)));
    return path;
}

// A missing label gives a text naming it instead of a null dereference, so the comparison fails
// readably.
QString labelText(const ColourPanel &panel, const char *name)
{
    const auto *label = panel.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("(no label %1)").arg(QString::fromLatin1(name));
}

} // namespace

TEST(ColourPanel, MetricsOfTheCalibratedResultAndItsPointInTheDiagram)
{
    QTemporaryDir dir;
    ProfileWindow window(std::make_unique<QuietSource>(), dir.filePath(QStringLiteral("profile-window.ini")));
    window.show(); // a hidden window takes no frames
    ColourPanel &panel = *window.colourPanel();
    EXPECT_FALSE(panel.isChecked()) << "off until asked for";
    panel.setChecked(true);
    window.showFrame(blackbodyFrame(3000));
    window.refreshNow();
    EXPECT_TRUE(labelText(panel, "colourNotes").contains(QStringLiteral("wavelength calibration")))
        << labelText(panel, "colourNotes").toStdString();
    // Without a wavelength axis there is no colour temperature, and the label shows a dash rather
    // than a number.
    EXPECT_EQ(labelText(panel, "colourCct"), QStringLiteral("–"));

    // The two points lie on the line blackbodyFrame draws by, column 0 at 380 nm and column 320 at
    // 780 nm, so the window's axis matches the frame's.
    window.setCalibration(*measure::fitCalibration({{0, nmAtColumn0}, {320, nmAtColumn0 + 320 * nmPerColumn}}, 1).calibration);
    for (const double kelvin : {3000.0, 6500.0}) {
        window.showFrame(blackbodyFrame(kelvin));
        window.refreshNow();
        // What the panel shows is the metrics of the counts on the axis...
        std::vector<double> nm, counts;
        // Counts are read back from a frame rather than taken from Planck's law, so the expected
        // metrics contain the same rounding as the window's.
        for (int x = 0; x <= 320; ++x) {
            nm.push_back(nmAtColumn0 + nmPerColumn * x);
            counts.push_back(qRed(blackbodyFrame(kelvin).pixel(x, 120)));
        }
        const auto expected = colour::colourMetrics(spectrum::Spectrum(nm, counts));
        // Guards the dereferences below: either metric may be absent.
        ASSERT_TRUE(expected.cct && expected.rendering);
        EXPECT_EQ(labelText(panel, "colourCct"), QString::number(expected.cct->kelvin, 'f', 0) + QStringLiteral(" K"));
        EXPECT_EQ(labelText(panel, "colourRa"), QString::number(expected.rendering->ra, 'f', 1));
        // ... and those are the blackbody's, to the counts' 8 bits.
        EXPECT_NEAR(expected.cct->kelvin, kelvin, kelvin * 0.01);
        EXPECT_GT(expected.rendering->ra, 97);
        const QCPGraph *point = panel.chromaticity()->pointGraph();
        // The graph holds the current point alone: the second temperature replaces the first
        // instead of adding to it. Key is x and value is y.
        ASSERT_EQ(point->dataCount(), 1);
        EXPECT_NEAR(point->data()->at(0)->key, expected.xy->x, 1e-12);
        EXPECT_NEAR(point->data()->at(0)->value, expected.xy->y, 1e-12);
    }
    // One entry for each of the two calibrated refreshes; the earlier one without a calibration
    // left none.
    EXPECT_EQ(panel.chromaticity()->track().size(), 2u);

    // Transmittance is not a light's spectrum.
    measure::ProcessingOptions options = window.processing();
    window.captureReference();
    for (int i = 0; i < 12; ++i)
        window.showFrame(blackbodyFrame(6500));
    // options is a copy of the window's own processing with only the result kind changed, so the
    // other settings stay as they were.
    options.result = measure::ResultKind::Transmittance;
    window.setProcessing(options);
    window.refreshNow();
    EXPECT_TRUE(labelText(panel, "colourNotes").contains(QStringLiteral("not of a transmittance")))
        << labelText(panel, "colourNotes").toStdString();
}

TEST(MeasuredSpectrum, ColumnsWithAValueAtRisingWavelengths)
{
    const double gap = measure::noValue;
    // Falling wavelengths are turned round with their values, and the column at 650 without a
    // value is dropped, leaving 550, 600 and 700 with 4, 3 and 1.
    const auto reversed = profile_window::measuredSpectrum({700, 650, 600, 550}, {1, gap, 3, 4});
    ASSERT_TRUE(reversed.spectrum);
    EXPECT_EQ(*reversed.spectrum, spectrum::Spectrum({550, 600, 700}, {4, 3, 1}));
    // Only one column is left once the gap is dropped, and one sample makes no spectrum.
    EXPECT_FALSE(profile_window::measuredSpectrum({400, 500}, {1, gap}).spectrum);
    // Rises to 500 and then falls to 450, so neither order nor reversed order gives rising
    // wavelengths; why then has to carry a reason.
    const auto turning = profile_window::measuredSpectrum({400, 500, 450}, {1, 2, 3});
    EXPECT_FALSE(turning.spectrum);
    EXPECT_FALSE(turning.why.empty());
}

// File → Export spectrum: the calibrated result in the format the name asks
// for, read back by dunel's own readers; refused without a calibration or
// for a name of no such format, with nothing written.
TEST(SpectrumExport, TheCalibratedResultAsJcampFitsAndCsv)
{
    QTemporaryDir dir;
    ProfileWindow window(std::make_unique<QuietSource>(), dir.filePath(QStringLiteral("profile-window.ini")));
    window.show();
    window.showFrame(blackbodyFrame(4000));
    // Made before the first export, so it also shows that a refusal is signalled exactly once.
    QSignalSpy failures(&window, &ProfileWindow::failed);
    const QString refused = dir.filePath(QStringLiteral("uncalibrated.jdx"));
    EXPECT_FALSE(window.exportSpectrumFile(refused));
    EXPECT_FALSE(QFile::exists(refused));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.front().front().toString().contains(QStringLiteral("calibration")));

    window.setCalibration(*measure::fitCalibration({{0, nmAtColumn0}, {320, nmAtColumn0 + 320 * nmPerColumn}}, 1).calibration);
    window.showFrame(blackbodyFrame(4000));
    std::vector<double> counts;
    for (int x = 0; x <= 320; ++x)
        counts.push_back(qRed(blackbodyFrame(4000).pixel(x, 120)));
    // These two formats keep the measured samples, 321 of them at 1.25 nm, whereas the CSV below
    // is resampled to a 1 nm grid.
    for (const char *name : {"lamp.jdx", "lamp.fits"}) {
        const QString file = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(window.exportSpectrumFile(file)) << name;
        const auto back = spectrum::readSpectrumFile(file.toStdString());
        // No region is set in this test, so the sizes agree only if the window starts out
        // measuring columns 0 to 320. The ASSERT also keeps the loop inside the spectrum read
        // back.
        ASSERT_EQ(back.spectrum.size(), counts.size()) << name;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            EXPECT_NEAR(back.spectrum.wavelengths()[i], nmAtColumn0 + nmPerColumn * static_cast<double>(i), 1e-6) << name;
            EXPECT_NEAR(back.spectrum.values()[i], counts[i], 1e-6) << name;
        }
        EXPECT_FALSE(back.metadata.empty()) << name;
    }
    const QString csv = dir.filePath(QStringLiteral("lamp.csv"));
    ASSERT_TRUE(window.exportSpectrumFile(csv));
    const auto resampled = spectrum::readSpectrumFile(csv.toStdString());
    EXPECT_EQ(resampled.spectrum.size(), 401u); // 380 … 780 at 1 nm
    EXPECT_EQ(resampled.spectrum.wavelengths()[1] - resampled.spectrum.wavelengths()[0], 1.0);
    // Metadata is a sequence of key and value pairs, searched by key so that its order does not
    // matter. The check against end() has to come before the dereference.
    const auto device = std::find_if(resampled.metadata.begin(), resampled.metadata.end(),
                                     [](const auto &kv) { return kv.first == "device"; });
    ASSERT_NE(device, resampled.metadata.end());
    EXPECT_EQ(device->second, "Spectrometer");

    // A calibration is set by now, so the unknown suffix is the only ground left for refusing.
    const QString odd = dir.filePath(QStringLiteral("lamp.xyz"));
    EXPECT_FALSE(window.exportSpectrumFile(odd));
    EXPECT_FALSE(QFile::exists(odd));
}

// Saved spectra over the live one, with their match scores; drawn only on a
// calibrated axis, hidden by their tick, scaled on request, removed.
TEST(Overlays, SavedSpectraOverTheLiveOneWithTheirMatch)
{
    QTemporaryDir dir;
    const auto saved = [&](const char *name, double kelvin) { return savedBlackbody(dir, name, kelvin); };
    ProfileWindow window(std::make_unique<QuietSource>(), dir.filePath(QStringLiteral("profile-window.ini")));
    window.show();
    auto &overlays = *window.overlaysPanel();
    QSignalSpy failures(&window, &ProfileWindow::failed);
    ASSERT_TRUE(overlays.addFile(saved("same.csv", 4000)));
    ASSERT_TRUE(overlays.addFile(saved("cooler.csv", 2000)));
    // A file that cannot be read signals one failure and adds no row, so the two loaded before it
    // remain.
    EXPECT_FALSE(overlays.addFile(dir.filePath(QStringLiteral("missing.csv"))));
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(overlays.count(), 2);

    window.showFrame(blackbodyFrame(4000));
    window.refreshNow();
    // count() tells the rows in the list, overlayCount() the curves drawn: two are loaded here and
    // none is plotted.
    EXPECT_EQ(window.plot()->overlayCount(), 0u) << "no wavelength axis, no overlay";

    window.setCalibration(*measure::fitCalibration({{0, nmAtColumn0}, {320, nmAtColumn0 + 320 * nmPerColumn}}, 1).calibration);
    window.showFrame(blackbodyFrame(4000));
    window.refreshNow();
    ASSERT_EQ(window.plot()->overlayCount(), 2u);
    const auto score = [&](int row) { return overlays.rowText(row).section(QStringLiteral("match "), 1).toDouble(); };
    // The file holds radiance and the live result counts, so a score near 1 means that shapes are
    // compared, not heights.
    EXPECT_GT(score(0), 0.999) << overlays.rowText(0).toStdString();
    EXPECT_LT(score(1), score(0)) << overlays.rowText(1).toStdString();

    // Scaled to the live height: the same blackbody lies on the counts.
    overlays.setNormalised(true);
    window.refreshNow();
    // Graph 0 belongs to the first row, same.csv.
    const QCPGraph *same = window.plot()->overlayGraph(0);
    ASSERT_TRUE(same);
    double top = 0;
    for (auto it = same->data()->constBegin(); it != same->data()->constEnd(); ++it)
        top = std::max(top, it->value);
    // blackbodyFrame's brightest column is 250, and the overlay's own maximum has to be scaled to
    // exactly that.
    EXPECT_NEAR(top, 250, 1e-9);

    // Unticking takes the curve off the plot but leaves the row in the list.
    overlays.findChild<QListWidget *>(QStringLiteral("overlayList"))->item(1)->setCheckState(Qt::Unchecked);
    window.refreshNow();
    EXPECT_EQ(window.plot()->overlayCount(), 1u);
    overlays.findChild<QListWidget *>(QStringLiteral("overlayList"))->setCurrentRow(0);
    overlays.removeSelected();
    window.refreshNow();
    // The row that remains is cooler.csv, still unticked, hence one row and no curve.
    EXPECT_EQ(overlays.count(), 1);
    EXPECT_EQ(window.plot()->overlayCount(), 0u);
}

TEST(Overlays, TheyAndTheColourPanelComeBackWithTheWindow)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("profile-window.ini"));
    // Saved outside the block because the path is needed again to delete the file between the two
    // windows.
    const QString gone = savedBlackbody(dir, "gone.csv", 3000);
    {
        // The block destroys this window before the next one opens the same settings file, as
        // closing and reopening the program would.
        ProfileWindow window(std::make_unique<QuietSource>(), settings);
        auto &overlays = *window.overlaysPanel();
        ASSERT_TRUE(overlays.addFile(savedBlackbody(dir, "warm.csv", 2700)));
        ASSERT_TRUE(overlays.addFile(gone));
        ASSERT_TRUE(overlays.addFile(savedBlackbody(dir, "cool.csv", 6500)));
        overlays.findChild<QListWidget *>(QStringLiteral("overlayList"))->item(2)->setCheckState(Qt::Unchecked);
        overlays.setNormalised(true);
        window.colourPanel()->setChecked(true);
    }
    ASSERT_TRUE(QFile::remove(gone));

    ProfileWindow again(std::make_unique<QuietSource>(), settings);
    // The spy can only be attached once the window exists, so the missing file must be reported
    // later, from the event loop. Nothing before the wait below may run that loop, or the signal
    // would already have passed.
    QSignalSpy failures(&again, &ProfileWindow::failed);
    // The remaining files keep their order and their ticks; the last true is the scaling to the
    // live height.
    const profile_window::KeptOverlays expected{
        {{dir.filePath(QStringLiteral("warm.csv")), true}, {dir.filePath(QStringLiteral("cool.csv")), false}}, true};
    EXPECT_EQ(again.overlaysPanel()->kept(), expected);
    EXPECT_TRUE(again.colourPanel()->isChecked());
    // The file that is gone is told of once the window can be heard, and forgotten.
    ASSERT_TRUE(failures.wait(1000));
    EXPECT_TRUE(failures.front().front().toString().contains(QStringLiteral("gone.csv")))
        << failures.front().front().toString().toStdString();
    // A third window on the same settings, opened while the second still exists, has to come up
    // with the same two files.
    EXPECT_EQ(ProfileWindow(std::make_unique<QuietSource>(), settings).overlaysPanel()->kept(), expected);
}
