#pragma once

#include <QString>

#include <optional>

namespace dunel::trends {

// A stretch of the profile's axis: nanometres on a wavelength calibration,
// columns without one. from < to.
struct Span {
    double from = 0;
    double to = 0;

    friend bool operator==(const Span &, const Span &) = default;
};

// A number followed over time, computed from each profile.
struct Trend {
    enum class Kind {
        Peak,       // centre of the highest peak within span
        Fwhm,       // full width at half maximum of that peak
        Centroid,   // centre of mass of the profile over span
        Integral,   // area under the profile over span
        Value,      // the profile at `at`
        Absorbance, // −log10 of the transmittance at `at` (needs a reference)
        Ratio,      // integral over span / integral over other
    };
    Kind kind = Kind::Peak;
    // As the user wrote it (spaces around it left out): the trend's name in
    // columns, legends and topics.
    QString text;
    Span span;
    Span other;
    double at = 0;

    friend bool operator==(const Trend &, const Trend &) = default;
};

struct TrendParse {
    std::optional<Trend> trend;
    QString error; // why there is none, one line for the user
};

// Reads one trend:
//   peak:A-B  fwhm:A-B  centroid:A-B  integral:A-B  value:X  absorbance:X
//   ratio:A-B/C-D
// A, B, C, D and X are plain decimals (no sign, no exponent), each range
// running upwards.
TrendParse parseTrend(const QString &text);

// The grammar above as lines for --help texts and the window's hint.
QString trendGrammar();

} // namespace dunel::trends
