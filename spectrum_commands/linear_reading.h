#pragma once

// The region through the radiometric chain for `dunel spectrum` and `dunel
// response`: every pixel made linear through the tone curve, N frames
// averaged (or N at each exposure of a bracket, merged), the stored dark
// taken off each, and for a spectrum the stored response divided out.
//
//   const LinearReading r = readLinear(camera, options, store, calibration, Divide::ByResponse);
//   if (r.failure) ...;  r.values  // per column of the region, in column order

#include "instrument/instrument_store.h"
#include "measure/calibration.h"
#include "spectrum_commands/calibrated_spectrum.h"
#include "spectrum_commands/measurement.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace dunel::spectrum_commands {

enum class Divide { ByResponse, Not };

struct LinearReading {
    ColumnValues values;
    QString units, unitsNote;
    // What was used, for the metadata and the stored entry's origin.
    QString toneCurve, exposures, dark, response;
    // A stored entry that does not apply, or does with a setting that differs.
    QStringList warnings;
    int frames = 0;
    // Why there is no reading (exit 1).
    std::optional<QString> failure;
};

LinearReading readLinear(OpenedCamera &camera, const MeasureOptions &options, const instrument::InstrumentStore &store,
                         const measure::Calibration &calibration, Divide divide);

} // namespace dunel::spectrum_commands
