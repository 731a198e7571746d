#pragma once

#include <QString>

#include <stdexcept>
#include <vector>

namespace dunel::spectral_lines {

// A line table that cannot be read, naming the line at fault.
struct LineTableError : std::runtime_error {
    explicit LineTableError(const QString &why)
        : std::runtime_error(why.toStdString())
    {
    }
};

struct TableLine {
    // Which group of the table the row belongs to, lower case: a lamp of the
    // simulated spectrometer and of the automatic calibration (hg, ne, ar,
    // cfl), an element (h, he, kr, xe, na) or "fraunhofer".
    QString lamp;
    double nm = 0; // in air
    double intensity = 0;
    // What gives the line: "Hg I", "Tb3+", "Fraunhofer D2 (Na I)".
    QString emitter;
};

// The rows of a line table in spectral_lines.txt's layout: '#' starts a
// comment, each other non-blank line is "lamp nm intensity emitter...".
// Throws LineTableError naming the first line it cannot read.
std::vector<TableLine> readLineTable(const QString &text);

// The table built into the program.
const std::vector<TableLine> &builtInLines();

// The rows of one group, in the table's order.
std::vector<TableLine> linesOf(const QString &lamp);

} // namespace dunel::spectral_lines
