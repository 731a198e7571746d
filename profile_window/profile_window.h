#pragma once

#include "measure/calibration.h"
#include "measure/measurement.h"
#include "measure/peaks.h"
#include "measure/waterfall.h"
#include "profile/profile_sampling.h"
#include "profile_window/profile_plot.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QTableWidget;

namespace dunel::capture {
class ControlDevice;
}

namespace dunel::profile_window {

class FrameView;
class WaterfallView;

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
};

// What the channel selector offers: one channel, or red, green and blue
// together.
enum class ChannelChoice { Red, Green, Blue, Luma, Max, RedGreenBlue };

// The profile window: a live, processed, calibrated view of the profile of
// the frames the cycle grabs. It is fed one frame per tick and holds its
// last picture when none come. Its settings (geometry, region, channel,
// processing, peaks, calibrations) are its own, kept in settingsFile.
class ProfileWindow : public QMainWindow {
    Q_OBJECT
public:
    ProfileWindow(std::unique_ptr<MeasuredSource> source, const QString &settingsFile, QWidget *parent = nullptr);
    ~ProfileWindow() override;

    // Where the window keeps its settings unless told otherwise.
    static QString defaultSettingsFile();

    // One grabbed frame; a null frame (nothing grabbed) changes nothing.
    void showFrame(const QImage &frame);

    // State, for the window's own export and for tests.
    profile::ProfileRegion region() const;
    void setRegion(const profile::ProfileRegion &region);
    ChannelChoice channelChoice() const;
    void setChannelChoice(ChannelChoice choice);
    measure::ProcessingOptions processing() const;
    void setProcessing(const measure::ProcessingOptions &options);
    const std::optional<measure::Calibration> &calibration() const { return calibration_; }
    void setCalibration(const std::optional<measure::Calibration> &calibration);
    const std::vector<measure::Peak> &peaks() const { return peaks_; }
    const measure::MeasuredProfile &measured(int trace = 0) const;
    int clippedCount() const { return static_cast<int>(clipped_.size()); }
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
    // The peak table as tab-separated text, header first.
    QString peakTableText() const;
    // Redraws now instead of at the next display turn.
    void refreshNow();

signals:
    // A fault for the program's error report.
    void failed(const QString &message);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    QWidget *regionBox();
    QWidget *processingBox();
    QWidget *captureBox();
    QWidget *peaksBox();

    void regionEdited();
    void processingEdited();
    void scheduleRefresh();
    void refresh();
    void updateCaptureLabels();
    void frameSizeChanged(QSize size);
    void calibrate();
    void turnAutomaticsOff();
    void chooseCsv();
    void choosePlotFile();
    void copyPeaks();
    void showReadout(double key, double value);
    int traceCount() const;
    profile::Channel traceChannel(int trace) const;
    std::string metadata() const;

    void loadSettings();
    void saveSettings() const;

    std::unique_ptr<MeasuredSource> source_;
    QString settingsFile_;
    bool loading_ = false;

    ProfilePlot *plot_ = nullptr;
    FrameView *frameView_ = nullptr;
    WaterfallView *waterfallView_ = nullptr;
    QSpinBox *row_ = nullptr;
    QSpinBox *band_ = nullptr;
    QSpinBox *firstColumn_ = nullptr;
    QSpinBox *lastColumn_ = nullptr;
    QDoubleSpinBox *tilt_ = nullptr;
    QComboBox *channel_ = nullptr;
    QSpinBox *meanCount_ = nullptr;
    QDoubleSpinBox *smoothing_ = nullptr;
    QCheckBox *peakHold_ = nullptr;
    QCheckBox *freeze_ = nullptr;
    QCheckBox *subtractDark_ = nullptr;
    QComboBox *result_ = nullptr;
    QSpinBox *captureFrames_ = nullptr;
    QLabel *darkLabel_ = nullptr;
    QLabel *referenceLabel_ = nullptr;
    QDoubleSpinBox *prominence_ = nullptr;
    QSpinBox *distance_ = nullptr;
    QTableWidget *peakTable_ = nullptr;
    QSpinBox *waterfallDepth_ = nullptr;
    QLabel *readout_ = nullptr;
    QLabel *clippedLabel_ = nullptr;
    QLabel *calibrationLabel_ = nullptr;

    profile::ProfileRegion region_;
    ChannelChoice choice_ = ChannelChoice::Red;
    std::array<measure::Measurement, 3> measurements_;
    std::vector<int> clipped_;
    std::vector<measure::Peak> peaks_;
    measure::Waterfall waterfall_;
    std::optional<measure::Calibration> calibration_;
    QSize frameSize_;
    QString calibratedDevice_;
    bool dirty_ = false;
    QTimer refreshTimer_;
    QElapsedTimer sinceRefresh_;
};

} // namespace dunel::profile_window
