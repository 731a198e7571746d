// The profile window's known lines and Raman shift, on frames of the
// simulated spectrometer's lamps: element markers where the calibration puts
// the table's lines, a calibration proposal's matched lines marked until it
// is used or refused, and the axis, readout, peaks and exports in Raman
// shift from a typed laser or the strongest line.

#include "controls/control_device.h"
#include "device/capture_error.h"
#include "measure/calibration.h"
#include "profile_window/calibration_dialog.h"
#include "profile_window/lines_panel.h"
#include "profile_window/profile_window.h"
#include "simulator/column_profile.h"
#include "wavelength/line_identification.h"
#include "spectrum/raman_shift.h"
#include "spectrum/spectrum_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetricsF>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace dunel;
using profile_window::LaserSource;
using profile_window::ProfileWindow;

namespace {

struct QuietSource : profile_window::MeasuredSource {
    QString deviceName() override { return QStringLiteral("Spectrometer"); }
    QString devicePath() override { return QStringLiteral("/dev/video9"); }
    QString formatText() override { return QStringLiteral("YUY2 1280×240 at 30 fps"); }
    std::unique_ptr<capture::ControlDevice> openControls() override { throw capture::CaptureError("no controls"); }
};

constexpr int width = 1280;

// A grating with a little curvature: 380 nm at column 0, 0.3 nm per column
// growing to about 0.33 at the right.
simulator::Optics curvedOptics()
{
    simulator::Optics optics;
    optics.start = 380;
    optics.step = 0.3;
    optics.quad = 1.2e-5;
    return optics;
}

// The lamp through the optics as a camera frame: the slit image's rows
// 100–140 carry the rendered profile, noiseless, in 8 bits.
QImage lampFrame(const char *lamp, const simulator::Optics &optics)
{
    const auto rendered = simulator::renderProfile(simulator::lampFromName(QString::fromLatin1(lamp)), optics, width);
    QImage frame(width, 240, QImage::Format_RGB32);
    frame.fill(Qt::black);
    const auto level = [](float v) { return std::clamp(static_cast<int>(std::lround(255 * v)), 0, 255); };
    for (int y = 100; y <= 140; ++y)
        for (int x = 0; x < width; ++x) {
            const auto i = static_cast<std::size_t>(x);
            frame.setPixel(x, y, qRgb(level(rendered.red[i]), level(rendered.green[i]), level(rendered.blue[i])));
        }
    return frame;
}

// The calibration that is the optics' own mapping (degree 2 through it).
measure::Calibration calibrationOf(const simulator::Optics &optics)
{
    std::vector<measure::CalibrationPoint> points;
    for (const double x : {0.0, 400.0, 850.0, 1279.0})
        points.push_back({x, simulator::wavelengthAt(optics, x)});
    return *measure::fitCalibration(points, 2).calibration;
}

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<ProfileWindow> window;

    Window() { open(); }
    void open()
    {
        window = std::make_unique<ProfileWindow>(std::make_unique<QuietSource>(),
                                                 dir.filePath(QStringLiteral("profile-window.ini")));
        window->show(); // a hidden window takes no frames
        window->setRegion({120, 1, 0, width - 1, 0, profile::Channel::Red});
        window->setChannelChoice(profile_window::ChannelChoice::Max);
    }
    ProfileWindow *operator->() const { return window.get(); }
    template <typename T> T *child(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    void setLaser(LaserSource source, double nm = 532)
    {
        child<QDoubleSpinBox>("laserNm")->setValue(nm);
        auto *box = child<QComboBox>("laserSource");
        box->setCurrentIndex(box->findData(static_cast<int>(source)));
    }
};

// The first peak whose wavelength on the calibration is within 0.5 nm of nm.
std::optional<measure::Peak> peakNear(const ProfileWindow &window, double nm)
{
    for (const measure::Peak &peak : window.peaks())
        if (std::abs(window.calibration()->wavelengthAt(peak.position) - nm) < 0.5)
            return peak;
    return std::nullopt;
}

// The CSV's header fields and the line of column.
std::pair<QStringList, QStringList> csvLine(const QString &text, int column)
{
    QStringList header;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('#')) || line.isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char(','));
        if (header.isEmpty())
            header = fields;
        else if (fields.front().toInt() == column)
            return {header, fields};
    }
    return {header, {}};
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Neon and argon at 0.3 nm per column: their labels would overlap. Every
// line keeps its mark; a label is drawn only clear of the others, a weaker
// line's giving way to a stronger one's; zoomed in, more are drawn.
TEST(ElementMarkers, DenseLabelsThinnedTheStrongerKept)
{
    Window w;
    w->showFrame(lampFrame("hgar", curvedOptics()));
    w->setCalibration(calibrationOf(curvedOptics()));
    w.child<QCheckBox>("markNe")->setChecked(true);
    w.child<QCheckBox>("markAr")->setChecked(true);
    w->refreshNow();
    QCustomPlot *plot = w->plot();
    plot->replot();
    const auto marks = w->plot()->elementMarks().shown();
    const auto labelled = w->plot()->elementMarks().labelled();
    const double low = w->calibration()->wavelengthAt(0), high = w->calibration()->wavelengthAt(width - 1);
    std::size_t inRange = 0;
    for (const auto &line : wavelength::knownLines({QStringLiteral("Ne"), QStringLiteral("Ar")}))
        inRange += line.nm >= low && line.nm <= high ? 1 : 0;
    EXPECT_EQ(marks.size(), inRange) << "every line keeps its mark";
    ASSERT_LT(labelled.size(), marks.size()) << "dense enough to need thinning";
    ASSERT_GT(labelled.size(), 5u);

    // A turned label is as wide as the font's line is high.
    const double labelWidth = QFontMetricsF(QFont(plot->font().family(), 7)).height();
    const auto pixel = [&](const auto &mark) { return plot->xAxis->coordToPixel(mark.key); };
    for (std::size_t i = 0; i < labelled.size(); ++i)
        for (std::size_t j = i + 1; j < labelled.size(); ++j)
            EXPECT_GE(std::abs(pixel(labelled[i]) - pixel(labelled[j])), labelWidth)
                << labelled[i].label.toStdString() << " and " << labelled[j].label.toStdString() << " overlap";
    for (const auto &mark : marks) {
        if (std::find(labelled.begin(), labelled.end(), mark) != labelled.end())
            continue;
        const bool yielded = std::any_of(labelled.begin(), labelled.end(), [&](const auto &other) {
            return std::abs(pixel(other) - pixel(mark)) < labelWidth + 2 && other.strength >= mark.strength;
        });
        EXPECT_TRUE(yielded) << mark.label.toStdString() << " left out without a stronger label beside it";
    }
    const auto strongestNe = std::max_element(marks.begin(), marks.end(), [](const auto &a, const auto &b) {
        return (a.label.startsWith(QStringLiteral("Ne")) ? a.strength : -1) < (b.label.startsWith(QStringLiteral("Ne")) ? b.strength : -1);
    });
    EXPECT_NE(std::find(labelled.begin(), labelled.end(), *strongestNe), labelled.end()) << strongestNe->label.toStdString();

    const auto inView = [&](const std::vector<profile_window::LineMark> &set) {
        return std::count_if(set.begin(), set.end(), [](const auto &m) { return m.key >= 600 && m.key <= 660; });
    };
    const auto before = inView(labelled);
    plot->xAxis->setRange(600, 660);
    plot->replot();
    EXPECT_GT(inView(w->plot()->elementMarks().labelled()), before) << "zoomed in, more room for labels";
}

// Marks of the chosen elements sit where the calibration puts the line
// table's wavelengths, on the peaks the lamp shows there; only lines within
// the calibrated columns; nothing without a calibration; the choice is kept.
TEST(ElementMarkers, AtTheTablesLinesThroughTheCalibrationOnTheLampsPeaks)
{
    const simulator::Optics optics = curvedOptics();
    const auto calibration = calibrationOf(optics);
    Window w;
    w->showFrame(lampFrame("hgar", optics));
    w.child<QDoubleSpinBox>("prominence")->setValue(3); // argon is at a tenth of mercury
    w.child<QCheckBox>("markHg")->setChecked(true);
    w.child<QCheckBox>("markAr")->setChecked(true);
    w->refreshNow();
    EXPECT_TRUE(w->plot()->elementMarks().shown().empty()) << "no place for a line on an axis of columns";
    EXPECT_FALSE(w.child<QCheckBox>("markNe")->isEnabled());
    EXPECT_TRUE(w.child<QLabel>("ramanState")->text().contains(QStringLiteral("calibration")));

    w->setCalibration(calibration);
    w->refreshNow();
    EXPECT_TRUE(w.child<QCheckBox>("markNe")->isEnabled());
    const auto marks = w->plot()->elementMarks().shown();
    const double low = calibration.wavelengthAt(0);
    const double high = calibration.wavelengthAt(width - 1);
    std::size_t inRange = 0;
    for (const auto &line : wavelength::knownLines({QStringLiteral("Hg"), QStringLiteral("Ar")})) {
        const auto mark = std::find_if(marks.begin(), marks.end(),
                                       [&](const auto &m) { return m.label == wavelength::lineLabel(line); });
        if (line.nm < low || line.nm > high) {
            EXPECT_EQ(mark, marks.end()) << line.nm << " nm lies beyond the calibrated columns";
            continue;
        }
        ++inRange;
        ASSERT_NE(mark, marks.end()) << line.nm;
        // On the axis at the column the optics put the line at.
        const double column = *simulator::columnOf(optics, line.nm);
        EXPECT_NEAR(mark->key, w->spectralAxis().keyAt(column), 1e-6) << line.nm;
    }
    EXPECT_EQ(marks.size(), inRange);
    EXPECT_GT(inRange, 15u);
    // The strong lines' peaks stand under their marks.
    for (const double nm : {404.656, 435.833, 546.074, 763.511}) {
        const auto peak = peakNear(*w.window, nm);
        ASSERT_TRUE(peak) << nm;
        EXPECT_NEAR(w->calibration()->wavelengthAt(peak->position), nm, 0.05) << nm;
    }

    // On a Raman axis the marks go with it.
    w.setLaser(LaserSource::Typed, 532);
    w->refreshNow();
    const auto shifted = w->plot()->elementMarks().shown();
    ASSERT_EQ(shifted.size(), marks.size());
    for (std::size_t i = 0; i < marks.size(); ++i)
        EXPECT_NEAR(shifted[i].key, spectrum::ramanShift(532, marks[i].key), 1e-9) << marks[i].label.toStdString();

    // Kept with the window's settings.
    w.child<QCheckBox>("markAr")->setChecked(false);
    w.open();
    EXPECT_TRUE(w.child<QCheckBox>("markHg")->isChecked());
    EXPECT_FALSE(w.child<QCheckBox>("markAr")->isChecked());
    EXPECT_EQ(w->linesPanel()->ramanSetting().source, LaserSource::Typed);
}

// "Calibrate automatically" marks each matched line at the column it was
// found at, with its residual, while the user decides; refusing the
// proposal or closing the dialog takes the marks away.
TEST(ProposalMarks, AtTheMatchedColumnsUntilRefusedOrClosed)
{
    simulator::Optics optics = curvedOptics();
    optics.start = 720;
    optics.step = -0.3; // the spectrum runs right to left
    optics.quad = 0;
    Window w;
    w->showFrame(lampFrame("cfl", optics));
    w->refreshNow();

    std::size_t shownWhileOpen = 0;
    bool refusedCleared = false;
    std::size_t shownBeforeClose = 0;
    const auto decide = [&](profile_window::CalibrationDialog &dialog) {
        ASSERT_TRUE(dialog.calibrateAutomatically(QStringLiteral("cfl"))) << dialog.proposalText().toStdString();
        const auto marks = w->plot()->proposalMarks().shown();
        shownWhileOpen = marks.size();
        // "Hg I 546.07 (+0.004 nm)", "Eu3+ 611.60 (-0.010 nm)": the line and its residual.
        const QRegularExpression labelled(QStringLiteral("^(Hg I|Tb3\\+|Eu3\\+) (\\d+\\.\\d\\d) \\(([-+]\\d\\.\\d{3}) nm\\)$"));
        for (const auto &mark : marks) {
            const auto match = labelled.match(mark.label);
            ASSERT_TRUE(match.hasMatch()) << mark.label.toStdString();
            // Uncalibrated, the axis is of columns: where the optics put the line.
            EXPECT_NEAR(mark.key, *simulator::columnOf(optics, match.captured(2).toDouble()), 0.3)
                << mark.label.toStdString();
            EXPECT_LT(std::abs(match.captured(3).toDouble()), 0.5) << mark.label.toStdString();
        }
        dialog.findChild<QPushButton *>(QStringLiteral("refuseProposal"))->click();
        refusedCleared = w->plot()->proposalMarks().shown().empty();
        ASSERT_TRUE(dialog.calibrateAutomatically(QStringLiteral("cfl")));
        shownBeforeClose = w->plot()->proposalMarks().shown().size();
    };
    QTimer::singleShot(0, w.window.get(), [&] {
        auto *dialog = w->findChild<profile_window::CalibrationDialog *>();
        ASSERT_TRUE(dialog);
        decide(*dialog);
        dialog->reject(); // whatever failed above
    });
    w->findChild<QAction *>(QStringLiteral("calibrate"))->trigger();
    EXPECT_GE(shownWhileOpen, 4u);
    EXPECT_TRUE(refusedCleared);
    EXPECT_EQ(shownBeforeClose, shownWhileOpen);
    EXPECT_TRUE(w->plot()->proposalMarks().shown().empty()) << "the dialog is closed";
    EXPECT_FALSE(w->calibration()) << "cancelled: nothing used";
}

// A typed 532 nm laser puts the axis, the readout, the peaks table and the
// profile's CSV in Raman shift, at raman_shift's values; the exports say so.
TEST(RamanShift, TypedLaserOnAxisReadoutPeaksAndExports)
{
    const simulator::Optics optics = curvedOptics();
    Window w;
    w->showFrame(lampFrame("hg", optics));
    w.setLaser(LaserSource::Typed, 532);
    w->refreshNow();
    // Without a calibration: not offered, and why.
    EXPECT_FALSE(w.child<QComboBox>("laserSource")->isEnabled());
    EXPECT_EQ(w->plot()->xAxis->label(), QStringLiteral("column"));
    ASSERT_TRUE(w->exportCsv(w.dir.filePath(QStringLiteral("plain.csv"))));
    EXPECT_FALSE(fileText(w.dir.filePath(QStringLiteral("plain.csv"))).contains(QStringLiteral("raman")));

    w->setCalibration(calibrationOf(optics));
    w->refreshNow();
    EXPECT_TRUE(w->plot()->xAxis->label().startsWith(QStringLiteral("Raman shift (cm⁻¹)")))
        << w->plot()->xAxis->label().toStdString();
    const QCPGraph *trace = w->plot()->traceGraph(0);
    for (const int column : {0, 517, 1279})
        EXPECT_NEAR(trace->data()->at(column)->key,
                    spectrum::ramanShift(532, w->calibration()->wavelengthAt(column)), 1e-9);

    // Hg 546.07: Stokes, about 483 cm⁻¹ from 532 nm.
    const auto peak = peakNear(*w.window, 546.074);
    ASSERT_TRUE(peak);
    const double expected = spectrum::ramanShift(532, w->calibration()->wavelengthAt(peak->position));
    EXPECT_NEAR(expected, spectrum::ramanShift(532, 546.074), 1.0) << "the peak's centre is the line's";
    // The vacuum wavenumbers' difference: the air ones' over n of standard air near 540 nm.
    EXPECT_NEAR(spectrum::ramanShift(532, 546.074), (1e7 / 532 - 1e7 / 546.074) / 1.000278, 0.05);

    const QStringList table = w->peakTableText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(table.size(), 2);
    EXPECT_TRUE(table[0].startsWith(QStringLiteral("raman_shift_cm-1\twavelength_nm\tcolumn")));
    const auto row = std::find_if(table.begin() + 1, table.end(), [](const QString &r) {
        return r.endsWith(QStringLiteral("Hg 546.07"));
    });
    ASSERT_NE(row, table.end()) << w->peakTableText().toStdString();
    EXPECT_NEAR(row->section(QLatin1Char('\t'), 0, 0).toDouble(), expected, 0.1);
    const auto *peaks = w.child<QTableWidget>("peakTable");
    EXPECT_EQ(peaks->horizontalHeaderItem(0)->text(), QStringLiteral("Raman shift (cm⁻¹)"));

    // The readout at the peak's shift names its column, shift and wavelength.
    emit w->plot()->pointed(expected, 100);
    const QString readout = w.child<QLabel>("readout")->text();
    EXPECT_TRUE(readout.startsWith(QStringLiteral("column %1 (").arg(std::lround(peak->position))))
        << readout.toStdString();
    EXPECT_TRUE(readout.contains(QStringLiteral("cm⁻¹, 546."))) << readout.toStdString();

    // The profile's CSV: a shift for each column, the laser in the metadata.
    const QString csvPath = w.dir.filePath(QStringLiteral("raman.csv"));
    ASSERT_TRUE(w->exportCsv(csvPath));
    const QString csv = fileText(csvPath);
    EXPECT_TRUE(csv.contains(QStringLiteral("# laser_nm: 532.000 in air (typed)\n"))) << csv.left(2000).toStdString();
    EXPECT_TRUE(csv.contains(QStringLiteral("# x_axis: Raman shift in cm-1, Stokes positive")));
    const int column = static_cast<int>(std::lround(peak->position));
    const auto [header, fields] = csvLine(csv, column);
    const auto shiftField = header.indexOf(QStringLiteral("raman_shift_cm-1"));
    ASSERT_EQ(shiftField, 2) << header.join(QLatin1Char(',')).toStdString();
    ASSERT_GT(fields.size(), shiftField);
    EXPECT_NEAR(fields[shiftField].toDouble(), spectrum::ramanShift(532, w->calibration()->wavelengthAt(column)), 1e-6);

    // The spectrum files are Raman spectra in cm⁻¹ from the laser, read
    // back as such: the Hg line's peak at its shift.
    for (const char *name : {"raman.jdx", "raman.fits"}) {
        const QString file = w.dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(w->exportSpectrumFile(file)) << name;
        if (file.endsWith(QStringLiteral(".jdx"))) {
            EXPECT_TRUE(fileText(file).contains(QStringLiteral("##XUNITS=1/CM\n"))) << fileText(file).left(1500).toStdString();
            EXPECT_TRUE(fileText(file).contains(QStringLiteral("532.000 in air (typed)")));
        }
        const auto back = spectrum::readSpectrumFile(file.toStdString());
        ASSERT_TRUE(back.laserNm) << name;
        EXPECT_EQ(*back.laserNm, 532) << name;
        // The Hg line's top, among the points within 3 nm of it, where it is.
        const auto &nm = back.spectrum.wavelengths();
        double topNm = 0, top = -1e300;
        for (std::size_t i = 0; i < nm.size(); ++i) {
            if (std::abs(nm[i] - 546.074) < 3 && back.spectrum.values()[i] > top) {
                top = back.spectrum.values()[i];
                topNm = nm[i];
            }
        }
        EXPECT_NEAR(topNm, 546.074, 0.5) << name;
        const double firstNm = std::min(w->calibration()->wavelengthAt(0), w->calibration()->wavelengthAt(1279));
        EXPECT_NEAR(nm.front(), firstNm, 1e-6) << name;
        const auto shifts = spectrum::ramanShifts(532, nm);
        EXPECT_NEAR(shifts[1] - shifts[0], shifts.back() - shifts[shifts.size() - 2], 1e-6) << name << ": even in shift";
    }
}

// "The strongest line": the laser's own line, found with its sub-column
// centre on each profile; the other lines' shifts are from it.
TEST(RamanShift, LaserFoundAsTheStrongestLine)
{
    const simulator::Optics optics = curvedOptics();
    Window w;
    w->showFrame(lampFrame("laser:532.3+hg*0.3", optics));
    w->setCalibration(calibrationOf(optics));
    w.child<QDoubleSpinBox>("prominence")->setValue(3); // mercury is faint beside the laser
    w.setLaser(LaserSource::StrongestLine);
    w->refreshNow();
    ASSERT_TRUE(w->spectralAxis().laserNm);
    EXPECT_NEAR(*w->spectralAxis().laserNm, 532.3, 0.02);
    EXPECT_TRUE(w.child<QLabel>("ramanState")->text().contains(QStringLiteral("strongest line"))) 
        << w.child<QLabel>("ramanState")->text().toStdString();
    const auto peak = peakNear(*w.window, 546.074);
    ASSERT_TRUE(peak) << w->peakTableText().toStdString();
    EXPECT_NEAR(w->spectralAxis().keyAt(peak->position), spectrum::ramanShift(532.3, 546.074), 1.0);
    const QString csvPath = w.dir.filePath(QStringLiteral("found.csv"));
    ASSERT_TRUE(w->exportCsv(csvPath));
    EXPECT_TRUE(fileText(csvPath).contains(QStringLiteral("in air (the strongest line, at column")));

    // Dark: no line to take, so no Raman axis, and the panel says why.
    w->showFrame(lampFrame("off", optics));
    w->refreshNow();
    EXPECT_FALSE(w->spectralAxis().laserNm);
    EXPECT_EQ(w->plot()->xAxis->label(), QStringLiteral("wavelength (nm)"));
    EXPECT_TRUE(w.child<QLabel>("ramanState")->text().startsWith(QStringLiteral("No line")));
}
