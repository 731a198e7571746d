/*
 * Turns frames, whole or as bands of rows, into measured traces, clipped columns, peaks and a
 * waterfall. addBand() samples the pixels while addSampled() takes finished traces; both then feed
 * the measurements, apply the response, mark clipping, drop the cached peaks and add a waterfall
 * line, which has to come last because it reads the corrected result. A new region or unit ends in
 * restartMeasurements(), which sends the held rows through addBand() again.
 */
#include "profile_window/profile_model.h"

#include "radiometry/radiometry_error.h"
#include "sampling/band_clipping.h"

namespace dunel::profile_window {

using measure::ResultKind;

ProfileModel::ProfileModel()
{
    region_.channel = traceChannel(0);
}

// Both casts rely on profile::Channel numbering its channels as ChannelChoice does: with
// RedGreenBlue, traces 0, 1 and 2 become values 0, 1 and 2; with Luma the value is 3 whatever the
// trace.
profile::Channel ProfileModel::traceChannel(int trace) const
{
    if (choice_ == ChannelChoice::RedGreenBlue)
        return static_cast<profile::Channel>(trace);
    return static_cast<profile::Channel>(choice_);
}

const measure::MeasuredProfile &ProfileModel::measured(int trace) const
{
    const auto t = static_cast<std::size_t>(trace);
    return units_.response && units_.units == radiometry::Units::RelativeIrradiance ? irradiance_[t]
                                                                                    : measurements_[t].last();
}

// The choice is compared as well as the region because Red and RedGreenBlue both give channel 0
// for the first trace: switching between them leaves the region equal but changes the number of
// traces. Such a switch alone counts as SameColumns.
ProfileModel::RegionChange ProfileModel::setRegion(const profile::ProfileRegion &region, ChannelChoice choice)
{
    profile::ProfileRegion next = region;
    const ChannelChoice before = choice_;
    choice_ = choice;
    next.channel = traceChannel(0);
    if (next == region_ && choice == before)
        return RegionChange::None;
    const bool sameColumns = next.firstColumn == region_.firstColumn && next.lastColumn == region_.lastColumn;
    region_ = next;
    restartMeasurements();
    return sameColumns ? RegionChange::SameColumns : RegionChange::OtherColumns;
}

void ProfileModel::setUnits(const UnitsChoice &units)
{
    if (units == units_)
        return;
    units_ = units;
    restartMeasurements();
    // The restart sets the levels only when it could measure held rows again; this covers the case
    // without them, such as before the first frame.
    levelWaterfall();
}

void ProfileModel::restartMeasurements()
{
    peaks_.reset();
    for (auto &m : measurements_) {
        m.restart();
        m.dark().clear();
        m.reference().clear();
    }
    irradiance_ = {};
    waterfall_.clear();
    // The rows measured again are stamped with the current time, not with the time they were
    // taken.
    if (holdsRegion(held_, heldFirstRow_, frameSize_))
        addBand(held_, heldFirstRow_, frameSize_);
}

void ProfileModel::setProcessing(const measure::ProcessingOptions &options)
{
    processing_ = options;
    for (auto &m : measurements_)
        m.setOptions(options);
    levelWaterfall();
}

void ProfileModel::setPeakSettings(const measure::PeakSettings &settings)
{
    peakSettings_ = settings;
    peaks_.reset();
}

void ProfileModel::add(const QImage &frame, const QDateTime &now)
{
    addBand(frame, 0, frame.size(), now);
}

void ProfileModel::addBand(const QImage &rows, int firstRow, QSize frameSize, const QDateTime &now)
{
    if (!holdsRegion(rows, firstRow, frameSize))
        return;
    // Every trace is sampled before anything is stored, so an exception while sampling leaves the
    // held rows and the measurements as they were.
    std::vector<measure::Profile> traces;
    for (int t = 0; t < traceCount(); ++t) {
        profile::ProfileRegion region = region_;
        region.channel = traceChannel(t);
        traces.push_back(sampleInUnits(rows, firstRow, frameSize.height(), region, units_));
    }
    hold(rows, firstRow, frameSize);
    for (int t = 0; t < traceCount(); ++t)
        measurements_[static_cast<std::size_t>(t)].add(traces[static_cast<std::size_t>(t)], now);
    applyResponse();
    clipped_ = profile::clippedInBand(rows, firstRow, frameSize.height(), region_, traceCount() > 1);
    peaks_.reset();
    // A new frame can complete a reference and so change the kind of result; the levels have to
    // fit before the new line goes in.
    levelWaterfall();
    if (!processing_.freeze)
        waterfall_.add(measured(0).result);
}

// The span's end is one past the last row read. A band of 50 rows from row 100 covers 100 to 149,
// so a span from 120 to end 150 fits and one ending at 151 does not.
bool ProfileModel::holdsRegion(const QImage &rows, int firstRow, QSize frameSize) const
{
    if (rows.isNull() || frameSize.isEmpty() || rows.width() != frameSize.width())
        return false;
    const profile::RowSpan read = profile::rowsRead(region_, frameSize.height());
    return read.isEmpty() || (firstRow <= read.first && read.end <= firstRow + rows.height());
}

void ProfileModel::hold(const QImage &rows, int firstRow, QSize frameSize)
{
    held_ = rows;
    heldFirstRow_ = firstRow;
    frameSize_ = frameSize;
}

// A wrong number of traces drops the frame whole. The frame itself is held, so a later change of
// region measures that one image instead of the traces given here.
void ProfileModel::addSampled(const QImage &frame, const std::vector<measure::Profile> &traces, const QDateTime &now)
{
    if (frame.isNull() || static_cast<int>(traces.size()) != traceCount())
        return;
    hold(frame, 0, frame.size());
    for (int t = 0; t < traceCount(); ++t)
        measurements_[static_cast<std::size_t>(t)].add(traces[static_cast<std::size_t>(t)], now);
    applyResponse();
    clipped_ = profile::clippedInBand(frame, region_, traceCount() > 1);
    peaks_.reset();
    levelWaterfall();
    if (!processing_.freeze)
        waterfall_.add(measured(0).result);
}

// The reference points into the cache and holds only until the next reset, by a frame, a region, a
// unit or new peak settings.
const std::vector<measure::Peak> &ProfileModel::peaks() const
{
    if (!peaks_) {
        // The table, the labels and the calibration speak in frame columns.
        // The prominence is set in counts; a signal in fractions of full
        // scale (or of the maximum) takes it as that many 255ths, so the
        // same peaks stand out in every unit.
        measure::PeakSettings settings = peakSettings_;
        // A prominence of 51 counts becomes 51 / 255 = 0.2.
        if (units_.units != radiometry::Units::Counts && resultKind() == ResultKind::Signal)
            settings.minProminence /= radiometry::fullScaleCode;
        peaks_ = measure::findPeaks(measured(0).result, settings);
        // The result is indexed from the region's start: with a first column of 600, index 12
        // becomes column 612.
        for (measure::Peak &peak : *peaks_) {
            peak.position += region_.firstColumn;
            peak.column += region_.firstColumn;
        }
    }
    return *peaks_;
}

void ProfileModel::applyResponse()
{
    if (!units_.response || units_.units != radiometry::Units::RelativeIrradiance)
        return;
    const std::vector<double> axis = keys();
    for (int t = 0; t < traceCount(); ++t) {
        const auto i = static_cast<std::size_t>(t);
        // Copied first, so that a ratio still reaches measured() through irradiance_, only
        // undivided.
        irradiance_[i] = measurements_[i].last();
        // Transmittance and absorbance are ratios of two lights seen
        // through the same response: it cancels in them.
        if (resultKind() != ResultKind::Signal)
            continue;
        try {
            irradiance_[i].result = irradianceOf(*units_.response, axis, irradiance_[i].result);
        } catch (const radiometry::RadiometryError &) {
            // The window offers irradiance only with a response that covers
            // the calibrated axis; without one there is no value to show.
            irradiance_[i].result.assign(irradiance_[i].result.size(), measure::noValue);
        }
    }
}

void ProfileModel::levelWaterfall()
{
    switch (resultKind()) {
    case ResultKind::Signal:
        // Linear signal is a fraction of full scale, irradiance has a
        // maximum of 1.
        if (units_.units == radiometry::Units::Counts)
            waterfall_.setLevels(0, 255);
        else
            waterfall_.setLevels(0, 1);
        break;
    case ResultKind::Transmittance:
        waterfall_.setLevels(0, 100);
        break;
    case ResultKind::Absorbance:
        waterfall_.setLevels(0, 2);
        break;
    }
}

// All three are started, though frames reach only those with a trace; a change of channels clears
// them all.
void ProfileModel::startDark(int frames)
{
    for (auto &m : measurements_)
        m.dark().start(frames);
}

void ProfileModel::startReference(int frames)
{
    for (auto &m : measurements_)
        m.reference().start(frames);
}

void ProfileModel::clearDark()
{
    for (auto &m : measurements_)
        m.dark().clear();
}

void ProfileModel::clearReference()
{
    for (auto &m : measurements_)
        m.reference().clear();
    levelWaterfall();
}

// Unlike restartMeasurements(), this does not measure the held rows again, so the waterfall stays
// empty until the next frame.
void ProfileModel::restart()
{
    for (auto &m : measurements_)
        m.restart();
    waterfall_.clear();
}

void ProfileModel::setCalibration(const std::optional<measure::Calibration> &calibration)
{
    calibration_ = calibration;
}

double ProfileModel::keyAt(double column) const
{
    return calibration_ ? calibration_->wavelengthAt(column) : column;
}

// The length follows the last result, not the region, so keys and values match in size.
// Uncalibrated, three results from column 600 give 600, 601 and 602.
std::vector<double> ProfileModel::keys() const
{
    const std::size_t columns = measurements_[0].last().result.size();
    std::vector<double> keys(columns);
    for (std::size_t i = 0; i < columns; ++i)
        keys[i] = keyAt(region_.firstColumn + static_cast<double>(i));
    return keys;
}

} // namespace dunel::profile_window
