#pragma once

// The window's spectrum (the first trace's result on the calibrated axis)
// in the files other programs read, by the file name's extension:
// .jdx, .dx or .jcamp for JCAMP-DX and .fits, .fit or .fts for FITS (both
// on a uniform grid of as many points as there are columns), .csv for CSV
// resampled to 1 nm. The window's export metadata goes with it. With a
// laser (a Raman axis) JCAMP-DX and FITS are in Raman shift on a grid even
// in shift, and the CSV has the shift beside the wavelength.

#include "output/profile_lines.h"
#include "profile_window/profile_model.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>

namespace dunel::profile_window {

// Empty on success, else why nothing was written (the file is written
// whole or not at all). radiometryLines and axisLines: '#' lines the
// window adds (exposures and response; a Raman axis's laser).
QString exportSpectrum(const QString &fileName, const profile::StreamDescription &stream, const ProfileModel &model,
                       const QDateTime &saved, const QString &calibrationMade = {},
                       const std::string &radiometryLines = {}, const std::string &axisLines = {},
                       std::optional<double> laserNm = std::nullopt);

// The file dialog's filter for those formats.
QString spectrumExportFilter();

} // namespace dunel::profile_window
