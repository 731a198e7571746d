#pragma once

#include "frames/frame_band.h"
#include "frames/grabbed_frame.h"
#include "measure/calibration.h"
#include "measure/measurement.h"
#include "measure/peaks.h"
#include "output/profile_export.h"
#include "sampling/profile_sampling.h"
#include "instrument/applicability.h"
#include "wavelength/auto_calibration.h"
#include "profile_window/profile_model.h"
#include "profile_window/profile_plot.h"
#include "profile_window/spectral_axis.h"
#include "profile_window/window_settings.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <cstdint>
#include <chrono>
#include <memory>
#include <string>
#include <vector>
#include <optional>

class QAction;
class QLabel;
class QMenu;

namespace dunel::capture {
class CaptureSession;
class ControlDevice;
}
namespace dunel::profile {
struct StreamDescription;
}

namespace dunel::profile_window {

class CapturePanel;
class ColourPanel;
class FrameView;
class LinesPanel;
class OverlaysPanel;
class OwnSampling;
class PeaksPanel;
class ProcessingPanel;
class RadiometryPanel;
class RegionPanel;
class TrendsPanel;
class WaterfallView;
class WindowFeed;

// What the window needs of the capture source beside its frames.
class MeasuredSource {
public:
    virtual ~MeasuredSource() = default;
    // Names the device the calibrations are kept for.
    virtual QString deviceName() = 0;
    virtual QString devicePath() = 0;
    // The stream's format in words, for the exported metadata.
    virtual QString formatText() = 0;
    // Throws capture::CaptureError when the controls cannot be reached.
    virtual std::unique_ptr<capture::ControlDevice> openControls() = 0;
    // The session the frames come from, for taking frames at chosen
    // exposures (HDR, the tone-curve sweep); none where the window is fed
    // frames it cannot ask for.
    virtual capture::CaptureSession *session() { return nullptr; }
    // For the window's own sampling (own_sampling.h): whether the cycle's
    // ticks feed the window now, the cycle's interval, and the rows of the
    // newest frame a region reads. A source without frames of its own
    // feeds the window through the ticks alone.
    virtual bool ticksFeed() { return true; }
    virtual std::chrono::milliseconds cycleInterval() { return std::chrono::milliseconds{100}; }
    virtual capture::FrameBand grabBand(const capture::BandRows &) { return {}; }
};

// The profile window: a live, processed, calibrated view of the profile of
// the frames the cycle grabs. It is fed one frame per tick and holds its
// last picture when none come, or, when asked to, samples the camera's
// bands on its own while the cycle is stopped. Its settings (geometry, region, channel,
// processing, peaks, the colour panel shown or not, the overlays' files)
// are its own, kept in settingsFile; calibrations are the instrument store's.
//
// The measuring is the model's (profile_model.h); the window puts the
// panels' settings into it and shows what it measured, at most every
// refresh interval.
class ProfileWindow : public QMainWindow {
    Q_OBJECT
public:
    ProfileWindow(std::unique_ptr<MeasuredSource> source, const QString &settingsFile, QWidget *parent = nullptr);
    ~ProfileWindow() override;

    // Where the window keeps its settings unless told otherwise.
    static QString defaultSettingsFile();

    // One grabbed frame; a null frame (nothing grabbed) changes nothing.
    // sequence: its number in the stream, when the source counts them.
    void showFrame(const QImage &frame, const QDateTime &time = QDateTime::currentDateTimeUtc(),
                   std::optional<std::uint64_t> sequence = std::nullopt);
    // A frame of the frame feed (frames/frame_feed.h), measured as taken at
    // its grab.
    void showGrabbed(const capture::GrabbedFrame &frame);
    // The rows of a frame the region reads, of the window's own sampling;
    // the small view of the frame keeps the last whole frame.
    void showBand(const capture::FrameBand &band, const QDateTime &time = QDateTime::currentDateTimeUtc());
    // Until the first frame the status line says what the window waits for.
    void setWaitingText(const QString &text);
    // Moves the window where it covers none of these (Form1 and Form2,
    // frame geometries), unless it came back to a place the user gave it.
    void placeApartFrom(const std::vector<QRect> &windows);

    // State, for the window's own export and for tests.
    profile::ProfileRegion region() const { return model_.region(); }
    void setRegion(const profile::ProfileRegion &region);
    ChannelChoice channelChoice() const { return model_.channelChoice(); }
    void setChannelChoice(ChannelChoice choice);
    measure::ProcessingOptions processing() const { return model_.processing(); }
    void setProcessing(const measure::ProcessingOptions &options);
    const std::optional<measure::Calibration> &calibration() const { return model_.calibration(); }
    // proposal: the automatic proposal it is, stored with its lines and RMS.
    void setCalibration(const std::optional<measure::Calibration> &calibration,
                        const std::optional<wavelength::CalibrationProposal> &proposal = {});
    const std::vector<measure::Peak> &peaks() const { return model_.peaks(); }
    const measure::MeasuredProfile &measured(int trace = 0) const { return model_.measured(trace); }
    int clippedCount() const { return static_cast<int>(model_.clipped().size()); }
    ProfilePlot *plot() const { return plot_; }

    // Starts an averaged dark or reference capture over the frame count set
    // in the window; clearing drops the held one.
    void captureDark();
    void captureReference();
    void clearDark();
    void clearReference();

    // File actions, also used without their dialogs. Each returns false and
    // reports through failed() when the file cannot be written.
    bool exportCsv(const QString &fileName);
    bool savePlot(const QString &fileName); // .png or .svg by its name
    // The calibrated spectrum as JCAMP-DX, FITS or CSV at 1 nm, by the name.
    bool exportSpectrumFile(const QString &fileName);
    // Presets of the device (the instrument store): the camera's controls
    // as they are and the region, kept under a name; applied again, the
    // automatics first and the region with them. Nothing, or the one line
    // why not (for applying also which values are not in force).
    std::optional<QString> savePreset(const QString &name);
    std::optional<QString> applyPreset(const QString &name);
    // The peak table as tab-separated text, header first.
    QString peakTableText() const;
    // Redraws now instead of at the next display turn.
    void refreshNow();
    ColourPanel *colourPanel() const { return colourPanel_; }
    OverlaysPanel *overlaysPanel() const { return overlaysPanel_; }
    TrendsPanel *trendsPanel() const { return trendsPanel_; }
    RadiometryPanel *radiometryPanel() const { return radiometryPanel_; }
    const UnitsChoice &units() const { return model_.units(); }
    // Sweeps the exposure, fits the tone curve and stores it (asking first
    // when askToStore); nothing, or why not.
    std::optional<QString> measureToneCurve(bool askToStore = true);
    LinesPanel *linesPanel() const { return linesPanel_; }
    // The plot's axis as last drawn: columns, wavelength or Raman shift.
    const SpectralAxis &spectralAxis() const { return axis_; }
    OwnSampling *ownSampling() const { return ownSampling_; }

signals:
    // A fault for the program's error report.
    void failed(const QString &message);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void buildControls();
    void buildMenus();

    void loadSettings();
    void saveSettings() const;
    void regionEdited();
    void regionApplied(ProfileModel::RegionChange change);
    void processingEdited();
    void frameSizeChanged(QSize size);
    // The instrument store's entries, with their age and whether they apply.
    void showStore();
    // The camera as it is now, to hold the store's entries against.
    instrument::CurrentSettings currentSettings() const;
    // "# calibration_made: ..." for the exports, or nothing.
    QString calibrationMadeText() const;
    // Before the model takes a frame or band of a frame of frameSize, and
    // after it took one taken at time.
    // Whether the frame size changed.
    bool arriving(QSize frameSize);
    void measuredAt(const QDateTime &time, std::optional<std::uint64_t> sequence);
    void scheduleRefresh();
    void refresh();
    void showCaptures();
    void calibrate();
    void turnAutomaticsOff();
    void askToSavePreset();
    void askToApplyPreset();
    void chooseCsv();
    void chooseSpectrumFile();
    void chooseTrendsFile();
    profile::StreamDescription streamDescription() const;
    void choosePlotFile();
    void showReadout(double key, double value);

    // Radiometry (profile_window_radiometry.cpp).
    void radiometryEdited();
    // What can be chosen now, and the model's unit as chosen.
    void updateRadiometry();
    std::optional<instrument::StoredObject> storedRadiometry(instrument::EntryKind kind) const;
    QString hdrUnavailable() const;
    // With HDR on: a bracket taken now and merged, measured instead of the
    // frame; false when HDR is off.
    bool takeBracket(const QImage &frame, const QDateTime &time);
    void startResponseCapture();
    void collectResponseFrame(const QImage &frame);
    // The '#' lines of the exports: the bracket's exposures, the response.
    std::string radiometryMetadata() const;
    QString peakPosition(const measure::Peak &peak) const;
    // Known lines and Raman shift (profile_window_lines.cpp).
    void connectLinesPanel();
    // The axis for the profile now: the calibration, and the laser as the
    // lines panel sets it (the strongest line found again each time).
    void updateAxis();
    std::vector<double> axisKeys() const;
    std::function<double(double)> overlayKeys() const;
    void showLineMarks();
    void showProposal(const std::vector<wavelength::MatchedLine> &matched);
    // The '#' lines and CSV column a Raman axis adds to the exports.
    std::string axisMetadata() const;
    std::vector<profile::AxisColumn> axisColumns() const;
    // "Serve on the network" (profile_window_serve.cpp).
    void addServeActions(QMenu *menu);
    void setServing(bool on);
    void chooseServeAddress();
    void serveSampled(const QDateTime &time, std::optional<std::uint64_t> sequence);

    std::unique_ptr<MeasuredSource> source_;
    WindowSettingsFile settings_;
    ProfileModel model_;
    // Whose calibrations the model holds: the device of the frame size's
    // first frame.
    QString calibratedDevice_;
    // When, from what and with which settings the model's calibration was
    // made, for the exports' metadata.
    std::optional<instrument::Provenance> calibrationMade_;

    ProfilePlot *plot_ = nullptr;
    FrameView *frameView_ = nullptr;
    WaterfallView *waterfallView_ = nullptr;
    RegionPanel *regionPanel_ = nullptr;
    ProcessingPanel *processingPanel_ = nullptr;
    CapturePanel *capturePanel_ = nullptr;
    PeaksPanel *peaksPanel_ = nullptr;
    ColourPanel *colourPanel_ = nullptr;
    OverlaysPanel *overlaysPanel_ = nullptr;
    TrendsPanel *trendsPanel_ = nullptr;
    RadiometryPanel *radiometryPanel_ = nullptr;
    std::unique_ptr<ResponseFrames> responseCapture_;
    // The applied response's lamp and age, the last bracket's exposures.
    QString responseMade_;
    QStringList hdrExposures_;
    bool takingBracket_ = false;
    LinesPanel *linesPanel_ = nullptr;
    SpectralAxis axis_;
    QString laserFrom_; // how the axis's laser was found, for the metadata
    // The matched lines of a calibration proposal awaiting the user.
    std::vector<wavelength::MatchedLine> proposed_;
    OwnSampling *ownSampling_ = nullptr;
    QLabel *readout_ = nullptr;
    QLabel *clippedLabel_ = nullptr;
    QLabel *calibrationLabel_ = nullptr;
    std::unique_ptr<WindowFeed> serving_;
    QAction *serveAction_ = nullptr;
    QAction *copyServeUrl_ = nullptr;
    QLabel *serveLabel_ = nullptr;
    bool geometryRestored_ = false;
    bool framed_ = false;

    bool dirty_ = false;
    QTimer refreshTimer_;
    QElapsedTimer sinceRefresh_;
};

} // namespace dunel::profile_window
