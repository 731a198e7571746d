#pragma once

#include <QString>

#include <vector>

namespace dunel::measure {

// An emission line of a fluorescent lamp, for calibrating against the lamp
// in any room: mercury from the discharge, europium and terbium from the
// phosphors.
struct LampLine {
    double wavelength; // nm, in air
    QString source;
};

const std::vector<LampLine> &fluorescentLampLines();

} // namespace dunel::measure
