#pragma once

#include "controls/measuring_controls.h"
#include "profile_window/profile_model.h"

#include <QString>

#include <optional>
#include <vector>

namespace dunel::profile_window {

// The status bar's readout for the pointer at key (column, wavelength or,
// with a laser on a calibration, Raman shift, as the plot's axis) and
// value: the nearest column, its wavelength when calibrated (and its
// shift), each trace's value there. Empty before the first profile.
QString pointerReadout(const ProfileModel &model, double key, double value,
                       std::optional<double> laserNm = std::nullopt);

// The peaks as tab-separated text, header first: Raman shift (with a laser
// on a calibration), wavelength (when calibrated), column, value and
// prominence, three decimals, and (when calibrated) the known line each
// peak is, if any.
QString peakTable(const ProfileModel &model, std::optional<double> laserNm = std::nullopt);
// The known line a peak is on the calibration ("Hg 546.07"), or empty.
QString peakLine(const measure::Calibration &calibration, const measure::Peak &peak);

// What the automatics action did to each control of device, a line each.
QString automaticsReport(const std::vector<capture::ControlChange> &changes, const QString &device);

} // namespace dunel::profile_window
