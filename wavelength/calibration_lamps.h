#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dunel::wavelength {

// A line a calibration lamp shows, from the built-in line table.
struct ReferenceLine {
    double nm = 0; // in air
    // On the lamp's own scale: which of its lines are strong.
    double intensity = 0;
    QString emitter; // "Hg I", "Tb3+"
};

// The lamps a calibration can be made with: cfl (mercury with the terbium
// and europium phosphor lines), hg, ne, ar and hgar (Hg with Ar at a tenth
// of its scale, as the simulator draws it).
QStringList calibrationLampNames();
// The lines of those, by wavelength; nothing for others.
std::optional<std::vector<ReferenceLine>> calibrationLampLines(const QString &lamp);

} // namespace dunel::wavelength
