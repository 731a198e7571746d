#pragma once

#include "instrument/entries.h"
#include "measure/calibration.h"
#include "output/profile_lines.h"
#include "spectrum/spectrum.h"
#include "spectrum_commands/measure_options.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dunel::spectrum_commands {

// What a measured spectrum was made of, for its file's metadata.
struct SpectrumReport {
    profile::StreamDescription stream;
    QDateTime measured;
    int frames = 0;
    std::optional<double> exposure; // the control's value, 100 µs units
    std::optional<double> gain;
    QString units;      // "linear", "relative irradiance (a.u.)"
    QString unitsNote;  // why these units
    measure::Calibration calibration;
    instrument::Provenance calibrationMade;
    // The tone curve, the exposures of a bracket (empty for none), the dark
    // and the response used, or why none was.
    QString toneCurve;
    QString exposures;
    QString dark;
    QString response;
    QStringList warnings;
    // A Raman spectrum's laser (air nm) and how it was found.
    std::optional<double> laserNm;
    QString laserFrom;
};

// Ordered "key", "value" pairs: the source and region, then the entries of
// the instrument store that were used, with their age, then the warnings.
std::vector<std::pair<std::string, std::string>> reportMetadata(const SpectrumReport &report);

// The spectrum's text in the format asked for (CSV, resampled if asked, or
// JSON, or JCAMP-DX on a uniform grid of as many points as it has). With a
// laser: the step in cm⁻¹, the grid even in shift, each point's shift.
std::string spectrumText(SpectrumFormat format, const spectrum::Spectrum &spectrum, const SpectrumReport &report,
                         std::optional<double> resampleNm);

// FITS on the same uniform grid, written whole or not at all; throws with
// the reason.
void writeFits(const QByteArray &fileName, const spectrum::Spectrum &spectrum, const SpectrumReport &report);

} // namespace dunel::spectrum_commands
