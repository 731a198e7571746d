#pragma once

#include "measure/calibration.h"
#include "measure/profile.h"

#include <QString>

#include <optional>
#include <vector>

namespace dunel::wavelength {

struct AutoCalibrationSettings {
    // The dispersions looked for, nm per column, in either direction.
    double minDispersion = 0.05;
    double maxDispersion = 5;
    int minLines = 4;
    double maxRms = 0.5; // nm
    // A second, different mapping scoring at least this share of the best
    // makes the answer ambiguous.
    double ambiguity = 0.8;
    // So does a different mapping whose drawing of the lamp correlates with
    // the profile better by more than this (profile_template.h). Right
    // mappings' correlations differ from the runner-up's by up to about
    // 0.05 where the runner-up is better at all (loose intensities, noise):
    // twice that is the margin.
    double betterDrawn = 0.1;
};

struct MatchedLine {
    double column = 0; // of the frame
    double nm = 0;     // the line's air wavelength
    double residual = 0; // nm, line − calibration
    QString emitter;   // "Hg I"
};

// What the automatic calibration proposes, accepted or refused.
struct CalibrationProposal {
    QString lamp; // the lamp the lines are of (for "any": the one chosen)
    // The fit over the matched lines, in frame columns (column 0 the frame's
    // first); set whenever any mapping was found, also when refused.
    std::optional<measure::Calibration> calibration;
    std::vector<MatchedLine> matched; // by column
    double rms = 0;
    // Why it must not be used; empty when accepted.
    QString refusal;
    bool accepted() const { return calibration && refusal.isEmpty(); }
};

// The lamps proposeCalibration takes: those of calibrationLampNames() and
// "any", which tries all of them and takes the best (refused as
// ambiguous when another lamp explains the peaks differently nearly as well).
QStringList proposalLampNames();

// A calibration from a lamp's profile alone. profile holds the columns
// firstColumn, firstColumn + 1 ... of a frame frameWidth columns wide.
// Refused, with the reason in one line: fewer than minLines lines matched,
// an RMS above maxRms, a mapping that turns back within the frame, fewer
// than three quarters of the 8 strongest peaks being the lamp's lines
// (another lamp in front), a strong line of the lamp between the matched
// ones showing no peak, or a second, different mapping nearly as good, or
// drawing the whole profile clearly better (ambiguous), a mix of lamps
// with no matched line of one of its parts, or another lamp's lines placed
// over the peaks drawing the profile clearly better (other_lamps.h).
CalibrationProposal proposeCalibration(const measure::Profile &profile, int firstColumn, int frameWidth,
                                       const QString &lamp, const AutoCalibrationSettings &settings = {});

} // namespace dunel::wavelength
