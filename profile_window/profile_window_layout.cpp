// The profile window's widgets: the plots on the left, the panels in a
// scrolling column on the right, the status line, the menus, and what each
// panel's signals do. A new panel is made and connected here; its state goes
// into loadSettings()/saveSettings() and what it shows into refresh().

#include "profile_window/profile_window.h"

#include "profile_window/capture_panel.h"
#include "profile_window/colour_panel.h"
#include "profile_window/frame_view.h"
#include "profile_window/lines_panel.h"
#include "profile_window/overlays_panel.h"
#include "profile_window/own_sampling.h"
#include "profile_window/peaks_panel.h"
#include "profile_window/processing_panel.h"
#include "profile_window/radiometry_panel.h"
#include "profile_window/region_panel.h"
#include "profile_window/trend_chart.h"
#include "profile_window/trends_panel.h"
#include "profile_window/waterfall_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

namespace dunel::profile_window {

// Builds the window's widgets and menus and ties their signals to the window's slots and the
// model. An edit in a panel typically runs one way: the panel signals, the model or a slot takes
// the new settings, they are saved, and a refresh is scheduled rather than drawn at once.
// buildControls() has to run before buildMenus(), because the Freeze action is connected to the
// processing panel made there. Widgets and actions belong to their Qt parents, so the member
// pointers only refer to them.
void ProfileWindow::buildControls()
{
    plot_ = new ProfilePlot(this);
    waterfallView_ = new WaterfallView(model_.waterfall(), this);
    auto *plots = new QSplitter(Qt::Vertical, this);
    plots->addWidget(plot_);
    plots->addWidget(waterfallView_);
    // One object with two places: its chart goes under the waterfall on the left, while the panel
    // itself joins the column on the right further down.
    trendsPanel_ = new TrendsPanel(this);
    plots->addWidget(trendsPanel_->chart());
    // The indexes follow the order of the addWidget() calls: 0 is the plot, 1 the waterfall, 2 the
    // trend chart. A view inserted earlier would shift them, and the plot would lose its larger
    // share of added height.
    plots->setStretchFactor(0, 3);
    plots->setStretchFactor(1, 1);
    plots->setStretchFactor(2, 1);

    // Made without a parent, since the scroll area takes ownership in setWidget() below.
    auto *panel = new QWidget;
    auto *panelLayout = new QVBoxLayout(panel);
    frameView_ = new FrameView(panel);
    regionPanel_ = new RegionPanel(panel);
    // Starts from the depth the model already has, so the panel and the waterfall agree before any
    // edit.
    processingPanel_ = new ProcessingPanel(model_.waterfall().depth(), panel);
    capturePanel_ = new CapturePanel(panel);
    radiometryPanel_ = new RadiometryPanel(panel);
    peaksPanel_ = new PeaksPanel(panel);
    colourPanel_ = new ColourPanel(panel);
    overlaysPanel_ = new OverlaysPanel(panel);
    linesPanel_ = new LinesPanel(panel);
    panelLayout->addWidget(frameView_);
    panelLayout->addWidget(regionPanel_);
    panelLayout->addWidget(processingPanel_);
    panelLayout->addWidget(capturePanel_);
    panelLayout->addWidget(radiometryPanel_);
    // The only panel with a stretch, so spare height in the column goes to the peaks and the
    // others keep their own.
    panelLayout->addWidget(peaksPanel_, 1);
    panelLayout->addWidget(trendsPanel_);
    panelLayout->addWidget(linesPanel_);
    panelLayout->addWidget(overlaysPanel_);
    panelLayout->addWidget(colourPanel_);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(panel);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the horizontal bar off, anything wider than the column would be cut off without a way
    // to reach it. The hint is read after all the panels are in the layout, and a hint of 300
    // gives a minimum of 324 pixels.
    scroll->setMinimumWidth(panel->sizeHint().width() + 24);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(plots);
    split->addWidget(scroll);
    // The scroll area keeps the default factor of 0, so a wider window gives its extra width to
    // the plots.
    split->setStretchFactor(0, 1);
    setCentralWidget(split);

    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("readout"));
    clippedLabel_ = new QLabel(this);
    clippedLabel_->setObjectName(QStringLiteral("clipped"));
    calibrationLabel_ = new QLabel(QStringLiteral("uncalibrated"), this);
    calibrationLabel_->setObjectName(QStringLiteral("calibrationState"));
    // The readout takes the free width at the left. The other two are permanent widgets, which
    // temporary status messages do not cover.
    statusBar()->addWidget(readout_, 1);
    statusBar()->addPermanentWidget(calibrationLabel_);
    statusBar()->addPermanentWidget(clippedLabel_);

    connect(plot_, &ProfilePlot::pointed, this, &ProfileWindow::showReadout);
    connect(plot_, &ProfilePlot::left, readout_, &QLabel::clear);
    // A region dragged on the small view goes through the same setter that callers outside the
    // window use.
    connect(frameView_, &FrameView::regionDragged, this, &ProfileWindow::setRegion);
    connect(regionPanel_, &RegionPanel::edited, this, &ProfileWindow::regionEdited);
    connect(processingPanel_, &ProcessingPanel::edited, this, &ProfileWindow::processingEdited);
    // The depth goes straight into the model, apart from the other processing settings, which
    // processingEdited() handles.
    connect(processingPanel_, &ProcessingPanel::waterfallDepthEdited, this, [this](int depth) {
        model_.setWaterfallDepth(depth);
        saveSettings();
        scheduleRefresh();
    });
    connect(capturePanel_, &CapturePanel::captureDark, this, &ProfileWindow::captureDark);
    connect(capturePanel_, &CapturePanel::clearDark, this, &ProfileWindow::clearDark);
    connect(capturePanel_, &CapturePanel::captureReference, this, &ProfileWindow::captureReference);
    connect(capturePanel_, &CapturePanel::clearReference, this, &ProfileWindow::clearReference);
    // For panels whose change needs no step into the model here: keep it, then show it.
    const auto keptAndShown = [this] {
        saveSettings();
        scheduleRefresh();
    };
    connect(colourPanel_, &QGroupBox::toggled, this, keptAndShown);
    connect(overlaysPanel_, &OverlaysPanel::changed, this, keptAndShown);
    // Signal to signal: the panel's fault leaves the window as the window's own.
    connect(overlaysPanel_, &OverlaysPanel::failed, this, &ProfileWindow::failed);
    // The model gets the new settings before the refresh is scheduled, so the next drawing shows
    // peaks found with them.
    connect(peaksPanel_, &PeaksPanel::edited, this, [this] {
        model_.setPeakSettings(peaksPanel_->settings());
        saveSettings();
        scheduleRefresh();
    });
    // The table text is made when the copy is asked for, not kept ready.
    connect(peaksPanel_, &PeaksPanel::copyRequested, this,
            [this] { QGuiApplication::clipboard()->setText(peakTableText()); });
    connect(trendsPanel_, &TrendsPanel::saveRequested, this, &ProfileWindow::chooseTrendsFile);
    // Saved only; no refresh of the plot is scheduled for it.
    connect(trendsPanel_, &TrendsPanel::changed, this, &ProfileWindow::saveSettings);
    connect(radiometryPanel_, &RadiometryPanel::edited, this, &ProfileWindow::radiometryEdited);
    connect(radiometryPanel_, &RadiometryPanel::lampEdited, this, &ProfileWindow::saveSettings);
    connect(radiometryPanel_, &RadiometryPanel::measureResponse, this, &ProfileWindow::startResponseCapture);
    // A lambda, because a pointer to the member function would not carry its default argument;
    // called this way, it asks before storing the curve.
    connect(radiometryPanel_, &RadiometryPanel::measureToneCurve, this, [this] { measureToneCurve(); });
    connectLinesPanel();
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
    // Adds its entries at this point in the menu, so its place between the two separators sets
    // them apart as a group.
    addServeActions(file);
    file->addSeparator();
    file->addAction(QStringLiteral("Close"), this, &QWidget::close)->setShortcut(QKeySequence::Close);

    QMenu *measure = menuBar()->addMenu(QStringLiteral("&Measure"));
    // The local pointer hides the member function of the same name in this scope, so the slot must
    // be written with its class.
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
    // Made without a slot and not checkable: the action just asks the panel to toggle, so the
    // frozen state is held in one place.
    QAction *freeze = measure->addAction(QStringLiteral("Freeze"));
    freeze->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(freeze, &QAction::triggered, processingPanel_, &ProcessingPanel::toggleFreeze);
    // Restarts the model's running results without saving anything, as no setting changes.
    measure->addAction(QStringLiteral("Reset peak hold and averages"), this, [this] { model_.restart(); });
    measure->addSeparator();
    QAction *own = measure->addAction(QStringLiteral("Sample while the cycle is stopped"));
    own->setObjectName(QStringLiteral("ownSampling"));
    own->setCheckable(true);
    // Takes a function instead of a region, so it can ask for the current one each time and a
    // region edited later needs no notice. It has to exist before the two connections below. The
    // action starts unchecked, so sampling is first enabled when the user ticks it.
    ownSampling_ = new OwnSampling(*source_, [this] { return model_.region(); }, this);
    connect(own, &QAction::toggled, ownSampling_, &OwnSampling::setEnabled);
    // Passing the band alone lets showBand() fill in its default time, which is evaluated at each
    // call: every band is stamped with the moment it is handed over.
    connect(ownSampling_, &OwnSampling::sampled, this, [this](const capture::FrameBand &band) { showBand(band); });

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

} // namespace dunel::profile_window
