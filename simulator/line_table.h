#pragma once

#include "simulator/lamp_spectrum.h"

#include <QString>

#include <vector>

namespace dunel::simulator {

struct TableLine {
    QString lamp;
    double nm = 0;
    double intensity = 0;
    QString emitter;
};

// The rows of a line table in spectral_lines.txt's layout: '#' starts a
// comment, each other non-blank line is "lamp nm intensity emitter...".
// Throws SettingsError naming the first line it cannot read.
std::vector<TableLine> readLineTable(const QString &text);

// The table built into the program.
const std::vector<TableLine> &builtInLines();

} // namespace dunel::simulator
