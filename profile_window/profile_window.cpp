#include "profile_window/profile_window.h"

#include "device/capture_error.h"
#include "controls/control_device.h"
#include "profile_window/calibration_dialog.h"
#include "profile_window/capture_panel.h"
#include "profile_window/colour_panel.h"
#include "profile_window/frame_view.h"
#include "profile_window/measured_spectrum.h"
#include "profile_window/overlays_panel.h"
#include "controls/measuring_controls.h"
#include "profile_window/peaks_panel.h"
#include "profile_window/trend_chart.h"
#include "profile_window/trends_panel.h"
#include "profile_window/processing_panel.h"
#include "profile_window/region_panel.h"
#include "profile_window/waterfall_view.h"
#include "profile_window/window_labels.h"
#include "profile_window/window_placement.h"
#include "profile_window/window_text.h"

#include <QApplication>
#include <QClipboard>
#include <QHideEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace dunel::profile_window {
namespace {

using measure::ResultKind;

// The plot follows the ticks, but is drawn at most this often: a 10 ms cycle
// would otherwise spend most of its time on repaints nobody can see.
constexpr int refreshMs = 100;

} // namespace

QString ProfileWindow::defaultSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/dunel/profile-window.ini");
}

ProfileWindow::ProfileWindow(std::unique_ptr<MeasuredSource> source, const QString &settingsFile, QWidget *parent)
    : QMainWindow(parent)
    , source_(std::move(source))
    , settings_(settingsFile)
{
    setObjectName(QStringLiteral("ProfileWindow"));
    setWindowTitle(QStringLiteral("Profile"));
    buildControls();
    buildMenus();
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, &ProfileWindow::refresh);
    sinceRefresh_.start();
    loadSettings();
    resize(sizeHint().expandedTo(QSize(1000, 640)));
    geometryRestored_ = restoreGeometry(settings_.geometry());
    if (!geometryRestored_) {
        // First time, until placeApartFrom() knows where the main window and
        // the frame window are: as far right as it fits.
        const QRect screen = this->screen()->availableGeometry();
        move(std::max(screen.left(), std::min(720, screen.right() + 1 - frameGeometry().width())), 30);
    }
    setWaitingText(QStringLiteral("Waiting for the first frame: press “start” in the main window."));
}

void ProfileWindow::setWaitingText(const QString &text)
{
    if (!framed_)
        statusBar()->showMessage(text);
}

void ProfileWindow::placeApartFrom(const std::vector<QRect> &windows)
{
    if (geometryRestored_)
        return;
    // The frame's border and title bar around the client area, as the
    // window system drew them (none before the window is shown).
    const QMargins border(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                          frameGeometry().right() - geometry().right(),
                          frameGeometry().bottom() - geometry().bottom());
    const QSize extra(border.left() + border.right(), border.top() + border.bottom());
    const QRect place = placeApart(screen()->availableGeometry(), frameGeometry().size(), minimumSizeHint() + extra,
                                   windows);
    resize(place.size() - extra);
    move(place.topLeft());
}

ProfileWindow::~ProfileWindow() = default;

void ProfileWindow::buildControls()
{
    plot_ = new ProfilePlot(this);
    waterfallView_ = new WaterfallView(model_.waterfall(), this);
    auto *plots = new QSplitter(Qt::Vertical, this);
    plots->addWidget(plot_);
    plots->addWidget(waterfallView_);
    trendsPanel_ = new TrendsPanel(this);
    plots->addWidget(trendsPanel_->chart());
    plots->setStretchFactor(0, 3);
    plots->setStretchFactor(1, 1);
    plots->setStretchFactor(2, 1);

    auto *panel = new QWidget;
    auto *panelLayout = new QVBoxLayout(panel);
    frameView_ = new FrameView(panel);
    regionPanel_ = new RegionPanel(panel);
    processingPanel_ = new ProcessingPanel(model_.waterfall().depth(), panel);
    capturePanel_ = new CapturePanel(panel);
    peaksPanel_ = new PeaksPanel(panel);
    colourPanel_ = new ColourPanel(panel);
    overlaysPanel_ = new OverlaysPanel(panel);
    panelLayout->addWidget(frameView_);
    panelLayout->addWidget(regionPanel_);
    panelLayout->addWidget(processingPanel_);
    panelLayout->addWidget(capturePanel_);
    panelLayout->addWidget(peaksPanel_, 1);
    panelLayout->addWidget(trendsPanel_);
    panelLayout->addWidget(overlaysPanel_);
    panelLayout->addWidget(colourPanel_);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(panel);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(panel->sizeHint().width() + 24);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(plots);
    split->addWidget(scroll);
    split->setStretchFactor(0, 1);
    setCentralWidget(split);

    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("readout"));
    clippedLabel_ = new QLabel(this);
    clippedLabel_->setObjectName(QStringLiteral("clipped"));
    calibrationLabel_ = new QLabel(QStringLiteral("uncalibrated"), this);
    calibrationLabel_->setObjectName(QStringLiteral("calibrationState"));
    statusBar()->addWidget(readout_, 1);
    statusBar()->addPermanentWidget(calibrationLabel_);
    statusBar()->addPermanentWidget(clippedLabel_);

    connect(plot_, &ProfilePlot::pointed, this, &ProfileWindow::showReadout);
    connect(plot_, &ProfilePlot::left, readout_, &QLabel::clear);
    connect(frameView_, &FrameView::regionDragged, this, &ProfileWindow::setRegion);
    connect(regionPanel_, &RegionPanel::edited, this, &ProfileWindow::regionEdited);
    connect(processingPanel_, &ProcessingPanel::edited, this, &ProfileWindow::processingEdited);
    connect(processingPanel_, &ProcessingPanel::waterfallDepthEdited, this, [this](int depth) {
        model_.setWaterfallDepth(depth);
        saveSettings();
        scheduleRefresh();
    });
    connect(capturePanel_, &CapturePanel::captureDark, this, &ProfileWindow::captureDark);
    connect(capturePanel_, &CapturePanel::clearDark, this, &ProfileWindow::clearDark);
    connect(capturePanel_, &CapturePanel::captureReference, this, &ProfileWindow::captureReference);
    connect(capturePanel_, &CapturePanel::clearReference, this, &ProfileWindow::clearReference);
    const auto keptAndShown = [this] {
        saveSettings();
        scheduleRefresh();
    };
    connect(colourPanel_, &QGroupBox::toggled, this, keptAndShown);
    connect(overlaysPanel_, &OverlaysPanel::changed, this, keptAndShown);
    connect(overlaysPanel_, &OverlaysPanel::failed, this, &ProfileWindow::failed);
    connect(peaksPanel_, &PeaksPanel::edited, this, [this] {
        model_.setPeakSettings(peaksPanel_->settings());
        saveSettings();
        scheduleRefresh();
    });
    connect(peaksPanel_, &PeaksPanel::copyRequested, this,
            [this] { QGuiApplication::clipboard()->setText(peakTableText()); });
    connect(trendsPanel_, &TrendsPanel::saveRequested, this, &ProfileWindow::chooseTrendsFile);
}

void ProfileWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction *csv = file->addAction(QStringLiteral("Export profile as CSV…"), this, &ProfileWindow::chooseCsv);
    csv->setObjectName(QStringLiteral("exportCsv"));
    csv->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    file->addAction(QStringLiteral("Export spectrum (JCAMP-DX, FITS, CSV at 1 nm)…"), this, &ProfileWindow::chooseSpectrumFile)
        ->setObjectName(QStringLiteral("exportSpectrum"));
    QAction *image = file->addAction(QStringLiteral("Save plot as PNG or SVG…"), this, &ProfileWindow::choosePlotFile);
    image->setObjectName(QStringLiteral("savePlot"));
    // Not Ctrl+Shift+S nor Ctrl+R, which save the frame and record in Form1:
    // a key does one thing in the whole program.
    image->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    file->addSeparator();
    file->addAction(QStringLiteral("Close"), this, &QWidget::close)->setShortcut(QKeySequence::Close);

    QMenu *measure = menuBar()->addMenu(QStringLiteral("&Measure"));
    QAction *calibrate = measure->addAction(QStringLiteral("Calibrate wavelength…"), this, &ProfileWindow::calibrate);
    calibrate->setObjectName(QStringLiteral("calibrate"));
    calibrate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    measure->addAction(QStringLiteral("Capture dark"), this, &ProfileWindow::captureDark)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    measure->addAction(QStringLiteral("Capture reference"), this, &ProfileWindow::captureReference)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    measure->addAction(QStringLiteral("Clear dark"), this, &ProfileWindow::clearDark);
    measure->addAction(QStringLiteral("Clear reference"), this, &ProfileWindow::clearReference);
    measure->addAction(QStringLiteral("Instrument store…"), this, &ProfileWindow::showStore)
        ->setObjectName(QStringLiteral("instrumentStore"));
    measure->addSeparator();
    QAction *freeze = measure->addAction(QStringLiteral("Freeze"));
    freeze->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(freeze, &QAction::triggered, processingPanel_, &ProcessingPanel::toggleFreeze);
    measure->addAction(QStringLiteral("Reset peak hold and averages"), this, [this] { model_.restart(); });

    QMenu *camera = menuBar()->addMenu(QStringLiteral("&Camera"));
    QAction *automatics = camera->addAction(QStringLiteral("Automatic exposure, gain and white balance off"), this,
                                            &ProfileWindow::turnAutomaticsOff);
    automatics->setObjectName(QStringLiteral("automaticsOff"));
    camera->addSeparator();
    camera->addAction(QStringLiteral("Save controls and region as preset…"), this, &ProfileWindow::askToSavePreset)
        ->setObjectName(QStringLiteral("savePreset"));
    camera->addAction(QStringLiteral("Apply preset…"), this, &ProfileWindow::askToApplyPreset)
        ->setObjectName(QStringLiteral("applyPreset"));
}

void ProfileWindow::loadSettings()
{
    const WindowSettings loaded = settings_.load();
    regionPanel_->setRegion(loaded.region);
    regionPanel_->setChannelChoice(loaded.channel);
    processingPanel_->setOptions(loaded.processing);
    processingPanel_->setWaterfallDepth(loaded.waterfallDepth);
    capturePanel_->setFrames(loaded.captureFrames);
    peaksPanel_->setSettings(loaded.peaks);
    // As the boxes hold them: each has kept the value to its range.
    model_.setWaterfallDepth(processingPanel_->waterfallDepth());
    model_.setPeakSettings(peaksPanel_->settings());
    model_.setProcessing(processingPanel_->options());
    model_.setRegion(regionPanel_->region(), regionPanel_->channelChoice());
    frameView_->setRegion(model_.region());
    showCaptures();
    // No one listens to failed() while the window is being made.
    if (const QStringList refused = overlaysPanel_->restore(loaded.overlays); !refused.isEmpty())
        QTimer::singleShot(0, this, [this, refused] { emit failed(refused.join(QLatin1Char('\n'))); });
    colourPanel_->setChecked(loaded.colourPanel);
    saveSettings();
    scheduleRefresh();
}

void ProfileWindow::saveSettings() const
{
    WindowSettings settings;
    settings.region = model_.region();
    settings.channel = model_.channelChoice();
    settings.processing = model_.processing();
    settings.captureFrames = capturePanel_->frames();
    settings.waterfallDepth = processingPanel_->waterfallDepth();
    settings.peaks = peaksPanel_->settings();
    settings.colourPanel = colourPanel_->isChecked();
    settings.overlays = overlaysPanel_->kept();
    settings_.save(settings);
}

void ProfileWindow::setRegion(const profile::ProfileRegion &region)
{
    regionPanel_->setRegion(region);
    regionEdited();
}

void ProfileWindow::setChannelChoice(ChannelChoice choice)
{
    regionPanel_->setChannelChoice(choice);
    regionEdited();
}

void ProfileWindow::setProcessing(const measure::ProcessingOptions &options)
{
    processingPanel_->setOptions(options);
    processingEdited();
}

void ProfileWindow::regionEdited()
{
    regionApplied(model_.setRegion(regionPanel_->region(), regionPanel_->channelChoice()));
}

void ProfileWindow::regionApplied(ProfileModel::RegionChange change)
{
    if (change == ProfileModel::RegionChange::None)
        return;
    if (change == ProfileModel::RegionChange::OtherColumns)
        plot_->followData();
    frameView_->setRegion(model_.region());
    showCaptures();
    saveSettings();
    scheduleRefresh();
}

void ProfileWindow::processingEdited()
{
    model_.setProcessing(processingPanel_->options());
    saveSettings();
    scheduleRefresh();
}

void ProfileWindow::frameSizeChanged(QSize size)
{
    calibratedDevice_ = source_->deviceName();
    QString refused;
    instrument::Provenance made;
    model_.setCalibration(settings_.calibration(calibratedDevice_, size, &refused, &made));
    calibrationMade_ = model_.calibration() ? std::optional(made) : std::nullopt;
    if (!refused.isEmpty())
        emit failed(refused);
    plot_->followData();
}

void ProfileWindow::setCalibration(const std::optional<measure::Calibration> &calibration)
{
    model_.setCalibration(calibration);
    if (!model_.frameSize().isEmpty()) {
        if (const auto problem = settings_.setCalibration(calibratedDevice_, model_.frameSize(), calibration,
                                                          model_.region()))
            emit failed(*problem);
        instrument::Provenance made;
        calibrationMade_ = calibration && settings_.calibration(calibratedDevice_, model_.frameSize(), nullptr, &made)
                               ? std::optional(made)
                               : std::nullopt;
    }
    plot_->followData();
    scheduleRefresh();
}

void ProfileWindow::showGrabbed(const capture::GrabbedFrame &frame)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(frame.time.time_since_epoch());
    showFrame(frame.image, QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC));
}

void ProfileWindow::showFrame(const QImage &frame, const QDateTime &time)
{
    // A closed window waiting for its deletion has nothing to show.
    if (frame.isNull() || !isVisible())
        return; // the window holds what it has
    if (!framed_) {
        framed_ = true;
        statusBar()->clearMessage();
    }
    if (frame.size() != model_.frameSize())
        frameSizeChanged(frame.size());
    frameView_->setFrame(frame);
    model_.add(frame, time);
    trendsPanel_->add(model_.measured(0), model_.processing().subtractDark, model_.calibration(),
                      model_.region().firstColumn, time);
    showCaptures();
    scheduleRefresh();
}

void ProfileWindow::captureDark()
{
    model_.startDark(capturePanel_->frames());
    showCaptures();
}

void ProfileWindow::captureReference()
{
    model_.startReference(capturePanel_->frames());
    showCaptures();
}

void ProfileWindow::clearDark()
{
    model_.clearDark();
    showCaptures();
}

void ProfileWindow::clearReference()
{
    model_.clearReference();
    showCaptures();
}

void ProfileWindow::showCaptures()
{
    capturePanel_->showState(model_.dark(), model_.reference());
}

void ProfileWindow::scheduleRefresh()
{
    dirty_ = true;
    if (refreshTimer_.isActive())
        return;
    const qint64 waited = sinceRefresh_.elapsed();
    refreshTimer_.start(waited >= refreshMs ? 0 : static_cast<int>(refreshMs - waited));
}

void ProfileWindow::refreshNow()
{
    refreshTimer_.stop();
    refresh();
    plot_->replot(QCustomPlot::rpImmediateRefresh);
}

QString ProfileWindow::peakPosition(const measure::Peak &peak) const
{
    return QString::number(model_.keyAt(peak.position), 'f', 2);
}

void ProfileWindow::refresh()
{
    sinceRefresh_.restart();
    if (!dirty_)
        return;
    dirty_ = false;
    std::vector<Trace> traces;
    for (int t = 0; t < model_.traceCount(); ++t) {
        const profile::Channel channel = model_.traceChannel(t);
        traces.push_back({channelLabel(channel), traceColour(channel), model_.measured(t).result});
    }
    // The plot places a label by its index into the keys, and names it by
    // its frame column.
    std::vector<measure::Peak> plotted = model_.peaks();
    for (measure::Peak &peak : plotted)
        peak.column -= model_.region().firstColumn;

    const ResultKind kind = model_.resultKind();
    switch (kind) {
    case ResultKind::Signal:
        // A little below 0, so a black column is not hidden under the axis
        // line, and further once a dark is taken away.
        plot_->setValueRange(model_.measured(0).dark.empty() ? -5.0 : -20.0, 262);
        break;
    case ResultKind::Transmittance:
        plot_->setValueRange(-3, 120);
        break;
    case ResultKind::Absorbance:
        plot_->setValueRange(0, 0); // fit the data
        break;
    }
    const bool calibrated = model_.calibration().has_value();
    plot_->setAxisLabels(calibrated ? QStringLiteral("wavelength (nm)") : QStringLiteral("column"), resultLabel(kind));
    const auto position = [this](const measure::Peak &peak) { return peakPosition(peak); };
    const auto line = [this](const measure::Peak &peak) {
        return model_.calibration() ? peakLine(*model_.calibration(), peak) : QString();
    };
    // On the plot each peak's wavelength carries the line it is, if any.
    const auto label = [&](const measure::Peak &peak) {
        const QString known = line(peak);
        return known.isEmpty() ? position(peak) : position(peak) + QLatin1Char('\n') + known;
    };
    plot_->showProfile(model_.keys(), traces, model_.clipped(), plotted, label);

    const std::size_t clipped = model_.clipped().size();
    clippedLabel_->setText(clipped == 0 ? QStringLiteral("no column clipped") : QStringLiteral("%1 clipped").arg(clipped));
    clippedLabel_->setStyleSheet(clipped == 0 ? QString() : QStringLiteral("color: #c0008a; font-weight: bold"));
    calibrationLabel_->setText(calibrated ? model_.calibration()->formula() : QStringLiteral("uncalibrated"));
    peaksPanel_->showPeaks(model_.peaks(), calibrated, position, line);
    trendsPanel_->refresh();
    if (colourPanel_->isChecked())
        colourPanel_->showModel(model_);
    // Saved spectra are on a wavelength axis: over an uncalibrated plot
    // they would mean nothing.
    const auto live = calibrated ? measuredSpectrum(model_.keys(), model_.measured(0).result).spectrum : std::nullopt;
    plot_->showOverlays(overlaysPanel_->shown(live));

    // Columns of the waterfall under the same columns of the plot.
    waterfallView_->setSpan(plot_->axisRect()->left(), plot_->axisRect()->right());
    waterfallView_->update();
}

void ProfileWindow::showReadout(double key, double value)
{
    // Nothing measured yet: the readout keeps what it says.
    if (const QString text = pointerReadout(model_, key, value); !text.isEmpty())
        readout_->setText(text);
}

QString ProfileWindow::peakTableText() const
{
    return peakTable(model_);
}

void ProfileWindow::calibrate()
{
    refreshNow();
    if (model_.frameSize().isEmpty()) {
        QMessageBox::information(this, windowTitle(),
                                 QStringLiteral("Start the cycle first: a calibration belongs to a device and a frame "
                                                "size, known once a frame has come."));
        return;
    }
    CalibrationDialog dialog(model_.peaks(), model_.calibration(), this);
    dialog.setLampProfile(model_.measured(0).result, model_.region().firstColumn, model_.frameSize().width());
    if (dialog.exec() == QDialog::Accepted)
        setCalibration(dialog.calibration());
}

void ProfileWindow::turnAutomaticsOff()
{
    std::vector<capture::ControlChange> changes;
    try {
        const auto device = source_->openControls();
        changes = capture::turnAutomaticsOff(*device);
    } catch (const capture::CaptureError &e) {
        emit failed(QString::fromUtf8(e.what()));
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Camera settings"),
                                automaticsReport(changes, source_->deviceName()),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("automaticsReport"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ProfileWindow::hideEvent(QHideEvent *event)
{
    // Closed, or gone with the main window: either way it hides first.
    settings_.setGeometry(saveGeometry());
    QMainWindow::hideEvent(event);
}

} // namespace dunel::profile_window
