// The profile window's life: made, placed, fed frames, the panels' edits
// put into the model, dark and reference, calibration and the camera's
// automatics. Its widgets are built in profile_window_layout.cpp, drawn in
// profile_window_refresh.cpp; its files, presets and store have files of
// their own.

#include "profile_window/profile_window.h"

#include "capture/capture_session.h"
#include "controls/control_device.h"
#include "controls/measuring_controls.h"
#include "device/capture_error.h"
#include "profile_window/calibration_dialog.h"
#include "profile_window/capture_panel.h"
#include "profile_window/colour_panel.h"
#include "profile_window/frame_view.h"
#include "profile_window/lines_panel.h"
#include "profile_window/overlays_panel.h"
#include "profile_window/peaks_panel.h"
#include "profile_window/processing_panel.h"
#include "profile_window/radiometry_panel.h"
#include "profile_window/region_panel.h"
#include "profile_window/trends_panel.h"
#include "profile_window/window_placement.h"
#include "profile_window/window_feed.h"
#include "profile_window/window_text.h"

#include <QHideEvent>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>

#include <algorithm>
#include <chrono>

namespace dunel::profile_window {

// The generic location carries no application name, hence the folder in the path: on Linux usually
// ~/.config/dunel/profile-window.ini.
QString ProfileWindow::defaultSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/dunel/profile-window.ini");
}

// The order matters: the controls must exist before loadSettings() fills them, and the refresh
// timer must be connected by then because loading already schedules a refresh.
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
    updateRadiometry();
    // A starting size for the first run; restoreGeometry() follows it, so that a saved geometry
    // wins.
    resize(sizeHint().expandedTo(QSize(1000, 640)));
    geometryRestored_ = restoreGeometry(settings_.geometry());
    if (!geometryRestored_) {
        // First time, until placeApartFrom() knows where the main window and
        // the frame window are: as far right as it fits.
        const QRect screen = this->screen()->availableGeometry();
        // right() is the last column inside the screen, hence the + 1. For a frame 1000 wide, a
        // screen of 1920 leaves 920 and the window goes to 720; a screen of 1280 leaves 280 and it
        // goes there. For a window wider than the screen, the outer max gives the left edge.
        move(std::max(screen.left(), std::min(720, screen.right() + 1 - frameGeometry().width())), 30);
    }
    setWaitingText(QStringLiteral("Waiting for the first frame: press “start” in the main window."));
}

// Ignored once a frame has come: arriving() has then set framed_ and cleared the bar, and a late
// caller cannot bring the text back.
void ProfileWindow::setWaitingText(const QString &text)
{
    if (!framed_)
        statusBar()->showMessage(text);
}

// A restored geometry is kept. Otherwise placeApart() reckons with whole frames while resize()
// takes the client area, so the border is added to the minimum going in and taken off the size
// coming out. move() places the frame, so the corner needs no correction.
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

// The model is set directly and not through regionEdited(), which would save while later panels
// still held their defaults.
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
    radiometryPanel_->setChoices(loaded.radiometry);
    linesPanel_->setElements(loaded.markedElements);
    linesPanel_->setRamanSetting(loaded.raman);
    // The zero timer fires once the event loop runs, when the maker of the window has had time to
    // connect to failed(). With the window as context, the call is dropped if the window is gone
    // by then.
    if (const QStringList refused = trendsPanel_->restore(loaded.trends); !refused.isEmpty())
        QTimer::singleShot(0, this, [this, refused] { emit failed(refused.join(QLatin1Char('\n'))); });
    // Comes after all panels are filled, since saveSettings() collects from them. Values that a
    // box kept to its range are thereby written back as corrected.
    saveSettings();
    scheduleRefresh();
}

// Writes the whole set each time. The window geometry and the calibrations are stored separately,
// by hideEvent() and setCalibration().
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
    settings.radiometry = radiometryPanel_->choices();
    settings.markedElements = linesPanel_->elements();
    settings.raman = linesPanel_->ramanSetting();
    settings.trends = trendsPanel_->texts();
    settings_.save(settings);
}

// Goes through the panel, so that the region is held to the same limits as one entered there.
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

// setOptions() does not emit edited(), so the edit is applied by the call that follows it.
void ProfileWindow::setProcessing(const measure::ProcessingOptions &options)
{
    processingPanel_->setOptions(options);
    processingEdited();
}

void ProfileWindow::regionEdited()
{
    regionApplied(model_.setRegion(regionPanel_->region(), regionPanel_->channelChoice()));
}

// An unchanged region costs neither a save nor a redraw. Going from columns 100 to 500 to columns
// 100 to 400 makes the plot follow the data again; a change of rows or channel alone keeps the
// user's zoom.
void ProfileWindow::regionApplied(ProfileModel::RegionChange change)
{
    if (change == ProfileModel::RegionChange::None)
        return;
    if (change == ProfileModel::RegionChange::OtherColumns)
        plot_->followData();
    // A response being measured was begun with the old region, so it is given up.
    responseCapture_.reset();
    updateRadiometry();
    frameView_->setRegion(model_.region());
    // The model has dropped its dark and reference along with the old region, and the panel has to
    // show that.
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

// Runs from arriving(), before the model has the new frame, so the size comes as a parameter:
// model_.frameSize() still gives the old one. The calibration is looked up by device and frame
// size, and when none is found the model goes back to plain columns.
void ProfileWindow::frameSizeChanged(QSize size)
{
    calibratedDevice_ = source_->deviceName();
    QString refused;
    instrument::Provenance made;
    model_.setCalibration(settings_.calibration(calibratedDevice_, size, &refused, &made));
    calibrationMade_ = model_.calibration() ? std::optional(made) : std::nullopt;
    if (!refused.isEmpty())
        emit failed(refused);
    responseCapture_.reset();
    plot_->followData();
}

// The calibration is used even when it cannot be stored: the refusal goes out through failed(),
// and the model keeps what it was given.
void ProfileWindow::setCalibration(const std::optional<measure::Calibration> &calibration,
                                   const std::optional<wavelength::CalibrationProposal> &proposal)
{
    model_.setCalibration(calibration);
    // Before the first frame, neither the device name nor the frame size to store it under is
    // known.
    if (!model_.frameSize().isEmpty()) {
        if (const auto problem = settings_.setCalibration(calibratedDevice_, model_.frameSize(), calibration,
                                                          model_.region(), proposal))
            emit failed(*problem);
        // Read back from the store, so that the provenance kept here is the stored one.
        instrument::Provenance made;
        calibrationMade_ = calibration && settings_.calibration(calibratedDevice_, model_.frameSize(), nullptr, &made)
                               ? std::optional(made)
                               : std::nullopt;
    }
    updateRadiometry();
    // The keys may have changed between columns and wavelengths, and a zoom set for the one means
    // nothing on the other.
    plot_->followData();
    scheduleRefresh();
}

// The frame's clock has to count from 1970 in UTC, as QDateTime does; the cast drops fractions of
// a millisecond. Sequence 0 stands for no number and is passed on as nullopt.
void ProfileWindow::showGrabbed(const capture::GrabbedFrame &frame)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(frame.time.time_since_epoch());
    showFrame(frame.image, QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC),
              frame.sequence != 0 ? std::optional(frame.sequence) : std::nullopt);
}

// arriving() comes before the measuring, so that a new frame size has its calibration in place by
// then. When takeBracket() returns true, it stands in for model_.add().
void ProfileWindow::showFrame(const QImage &frame, const QDateTime &time, std::optional<std::uint64_t> sequence)
{
    // A closed window waiting for its deletion has nothing to show.
    if (frame.isNull() || !isVisible())
        return; // the window holds what it has
    const bool resized = arriving(frame.size());
    frameView_->setFrame(frame);
    if (!takeBracket(frame, time))
        model_.add(frame, time);
    // Waits until the model has been given the frame, as its frameSize() is the old one before
    // that.
    if (resized) // what the store holds for this frame size
        updateRadiometry();
    collectResponseFrame(frame);
    measuredAt(time, sequence);
}

void ProfileWindow::showBand(const capture::FrameBand &band, const QDateTime &time)
{
    if (!band.isValid() || band.rows.isNull() || !isVisible())
        return;
    // An exposure bracket and a response being measured read whole frames.
    const bool bracketing = radiometryPanel_->hdr() && model_.units().units != radiometry::Units::Counts;
    // The band is passed over for a whole frame grabbed on the spot, which goes the way of
    // showFrame(). Without a session the band is dropped unmeasured. The HDR choice has no say in
    // counts, where bands are measured as usual.
    if (bracketing || responseCapture_) {
        if (capture::CaptureSession *session = source_->session())
            showGrabbed(session->grabFrame());
        return;
    }
    const bool resized = arriving(band.frameSize);
    model_.addBand(band.rows, band.firstRow, band.frameSize, time);
    if (resized)
        updateRadiometry();
    measuredAt(time, band.sequence != 0 ? std::optional(band.sequence) : std::nullopt);
}

// Returns true for the first frame as well, because the model's size is empty until then. The
// caller has to update the radiometry after measuring when it gets true.
bool ProfileWindow::arriving(QSize frameSize)
{
    if (!framed_) {
        framed_ = true;
        statusBar()->clearMessage();
    }
    if (frameSize == model_.frameSize())
        return false;
    frameSizeChanged(frameSize);
    return true;
}

// The common end of both frame paths, called after measuring because it passes on the model's
// results. The captures are shown anew each time, since a frame may advance a dark or reference
// under way.
void ProfileWindow::measuredAt(const QDateTime &time, std::optional<std::uint64_t> sequence)
{
    trendsPanel_->add(model_.measured(0), model_.processing().subtractDark, model_.calibration(),
                      model_.region().firstColumn, time);
    serveSampled(time, sequence);
    showCaptures();
    scheduleRefresh();
}

// Only starts the capture; the frames measured from now on fill it. The panel is told at once,
// without waiting for the next frame.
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

// Has to be called after whatever changes a capture, since the state is handed to the panel from
// here.
void ProfileWindow::showCaptures()
{
    capturePanel_->showState(model_.dark(), model_.reference());
}


void ProfileWindow::calibrate()
{
    // Brings the plot up to date first, so that it matches the peaks handed to the dialog.
    refreshNow();
    if (model_.frameSize().isEmpty()) {
        QMessageBox::information(this, windowTitle(),
                                 QStringLiteral("Start the cycle first: a calibration belongs to a device and a frame "
                                                "size, known once a frame has come."));
        return;
    }
    CalibrationDialog dialog(model_.peaks(), model_.calibration(), this);
    // The result starts at the region's first column, not at column 0; the offset and the full
    // width place it within the frame, in the same columns as the peaks.
    dialog.setLampProfile(model_.measured(0).result, model_.region().firstColumn, model_.frameSize().width());
    connect(&dialog, &CalibrationDialog::proposed, this, &ProfileWindow::showProposal);
    connect(&dialog, &CalibrationDialog::proposalWithdrawn, this, [this] { showProposal({}); });
    // exec() runs an event loop of its own, so proposals are drawn in the plot while the dialog is
    // open.
    const bool accepted = dialog.exec() == QDialog::Accepted;
    showProposal({}); // used or not, the proposal is no longer pending
    if (accepted)
        setCalibration(dialog.calibration(), dialog.usedProposal());
}

// The controls are opened for this one job and go out of scope with the try block, before the
// report is made. An error is sent through failed() and no box appears.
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
    // open() returns at once and nothing here keeps the pointer, so the box has to delete itself.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// What is stored here goes to restoreGeometry() in the next window's constructor; once that
// succeeds, placeApartFrom() leaves the window where it is.
void ProfileWindow::hideEvent(QHideEvent *event)
{
    // Closed, or gone with the main window: either way it hides first.
    settings_.setGeometry(saveGeometry());
    QMainWindow::hideEvent(event);
}

} // namespace dunel::profile_window
