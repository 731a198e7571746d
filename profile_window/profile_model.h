#pragma once

#include "measure/calibration.h"
#include "measure/measurement.h"
#include "measure/peaks.h"
#include "measure/waterfall.h"
#include "profile_window/radiometric_units.h"
#include "sampling/profile_sampling.h"

#include <QDateTime>
#include <QImage>
#include <QSize>

#include <array>
#include <optional>
#include <vector>

namespace dunel::profile_window {

// What the channel selector offers: one channel, or red, green and blue
// together.
enum class ChannelChoice { Red, Green, Blue, Luma, Max, RedGreenBlue };

// The profile window's measurement, without a widget. Each frame goes
// through the same steps: the region is sampled once per trace, each trace
// through its time filters and its dark and reference (measure::Measurement),
// the band's clipped pixels are found, the peaks of the first trace, and the
// calibration, when there is one, maps columns to wavelengths. The last frame
// is held, so a new region takes effect without waiting for the next one.
class ProfileModel {
public:
    ProfileModel();

    // region.channel is not read: the choice says which channels are traced.
    // A change restarts the averages, drops the captures and the waterfall
    // (they were of other pixels) and measures the held frame again.
    enum class RegionChange { None, SameColumns, OtherColumns };
    RegionChange setRegion(const profile::ProfileRegion &region, ChannelChoice choice);
    // With the channel of the first trace.
    const profile::ProfileRegion &region() const { return region_; }
    ChannelChoice channelChoice() const { return choice_; }

    // Counts, linear or relative irradiance. Another unit restarts the
    // averages and drops the captures and the waterfall (they hold values
    // in the unit before), as a new region does.
    void setUnits(const UnitsChoice &units);
    const UnitsChoice &units() const { return units_; }

    void setProcessing(const measure::ProcessingOptions &options);
    const measure::ProcessingOptions &processing() const { return processing_; }
    // The prominence in counts, or in 255ths of full scale (of the maximum
    // for irradiance) when the signal is linear.
    void setPeakSettings(const measure::PeakSettings &settings);

    // One frame, taken at `now`. A null frame changes nothing.
    void add(const QImage &frame, const QDateTime &now = QDateTime::currentDateTimeUtc());
    // A frame whose traces were sampled elsewhere (an exposure bracket
    // merged), one profile per trace in the model's unit before the
    // response.
    void addSampled(const QImage &frame, const std::vector<measure::Profile> &traces,
                    const QDateTime &now = QDateTime::currentDateTimeUtc());
    // The rows of a frame of frameSize from firstRow on (the band path,
    // frames/frame_band.h), measured as the whole frame would be. They must
    // hold what the region reads (profile::rowsRead); a band that does not
    // changes nothing. A region set later that reads other rows waits for
    // the next band.
    void addBand(const QImage &rows, int firstRow, QSize frameSize,
                 const QDateTime &now = QDateTime::currentDateTimeUtc());
    // Of the last frame; empty before the first.
    QSize frameSize() const { return frameSize_; }

    int traceCount() const { return choice_ == ChannelChoice::RedGreenBlue ? 3 : 1; }
    profile::Channel traceChannel(int trace) const;
    const measure::MeasuredProfile &measured(int trace = 0) const;
    // The unit of the results, as the held reference and the options make it.
    measure::ResultKind resultKind() const { return measurements_[0].resultKind(); }
    // Indices from the region's first column.
    const std::vector<int> &clipped() const { return clipped_; }
    // Of the first trace's result, positions and columns in frame columns.
    // Found when asked for, not for every frame: the window asks at most
    // at its refresh rate.
    const std::vector<measure::Peak> &peaks() const;

    // Averaged dark and reference captures over the next `frames` frames,
    // for every trace at once.
    void startDark(int frames);
    void startReference(int frames);
    void clearDark();
    void clearReference();
    // Of the first trace; the others follow the same frames.
    const measure::AveragedCapture &dark() const { return measurements_[0].dark(); }
    const measure::AveragedCapture &reference() const { return measurements_[0].reference(); }
    // Forgets the averages, the peak hold and the waterfall.
    void restart();

    void setCalibration(const std::optional<measure::Calibration> &calibration);
    const std::optional<measure::Calibration> &calibration() const { return calibration_; }
    // Where a frame column lies on the plot's axis: its wavelength when
    // calibrated, else the column itself.
    double keyAt(double column) const;
    // One key per column of the last result.
    std::vector<double> keys() const;

    // The first trace's results, newest first, coloured for its unit.
    const measure::Waterfall &waterfall() const { return waterfall_; }
    void setWaterfallDepth(int depth) { waterfall_.setDepth(depth); }

private:
    void levelWaterfall();
    void restartMeasurements();
    bool holdsRegion(const QImage &rows, int firstRow, QSize frameSize) const;
    void hold(const QImage &rows, int firstRow, QSize frameSize);
    // Relative irradiance: each trace's result divided by the response.
    void applyResponse();

    profile::ProfileRegion region_;
    ChannelChoice choice_ = ChannelChoice::Red;
    measure::ProcessingOptions processing_;
    measure::PeakSettings peakSettings_;
    std::array<measure::Measurement, 3> measurements_;
    UnitsChoice units_;
    // In relative irradiance: what measurements_ gave, the result divided
    // by the response.
    std::array<measure::MeasuredProfile, 3> irradiance_;
    // The last frame's rows from heldFirstRow_ on: the whole frame, or a
    // band of it.
    QImage held_;
    int heldFirstRow_ = 0;
    QSize frameSize_;
    std::vector<int> clipped_;
    mutable std::optional<std::vector<measure::Peak>> peaks_;
    std::optional<measure::Calibration> calibration_;
    measure::Waterfall waterfall_;
};

} // namespace dunel::profile_window
