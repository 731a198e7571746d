#pragma once

#include "measure/calibration.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dunel::wavelength {

// A line a peak can be identified as.
struct KnownLine {
    double nm = 0;      // in air
    QString element;    // the group: "Hg", "Ne", "Fraunhofer"
    QString emitter;    // "Hg I", "Fraunhofer D2 (Na I)"
    double intensity = 0; // on the element's own scale
};

// The elements of the line table (H, He, Ne, Ar, Kr, Xe, Hg, Na, the
// phosphors Tb and Eu of fluorescent lamps, and Fraunhofer's absorption
// lines), as they are named for the user.
QStringList identificationElements();
// Their lines, by wavelength; all of them for an empty list.
std::vector<KnownLine> knownLines(const QStringList &elements = {});

// The line of lines nearest nm, when within tolerance (nm).
std::optional<KnownLine> identifyLine(double nm, const std::vector<KnownLine> &lines, double tolerance);

// The line a peak at column is, on a calibration: the nearest within half a
// nm or one and a half columns, whichever is wider (a peak's centre is good
// to a fraction of a column, a calibration to a few tenths of a nm).
std::optional<KnownLine> identifyPeak(const measure::Calibration &calibration, double column,
                                      const std::vector<KnownLine> &lines);

// "Hg 546.07" for a label.
QString lineLabel(const KnownLine &line);

} // namespace dunel::wavelength
