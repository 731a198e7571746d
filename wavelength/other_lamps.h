#pragma once

#include "measure/profile.h"
#include "wavelength/calibration_lamps.h"
#include "wavelength/line_matching.h"
#include "wavelength/line_peaks.h"
#include "wavelength/profile_template.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dunel::wavelength {

// Whether the peaks are another lamp's. A dense lamp (neon: a line every
// 3 to 4 nm) lets a wrong mapping put every strong peak of another lamp
// near one of its lines, so nearness alone cannot tell; drawing the whole
// profile can, once the other lamp is matched too.

// The lamps a mapping of `lamp` must be compared with: those of one element
// (hg, ne, ar) sharing no line with it. Lamps that share lines draw alike
// where only those show, so their drawings cannot tell them apart. None
// for a mix of lamps (hgar), whose proposal must show lines of each of its
// parts (missingPart) instead: its rivals' search would cost as much again
// as its own matching (neon's dense lines make the dearest search).
QStringList rivalLamps(const QString &lamp);

// A mix of lamps (hgar: hg and ar) shows lines of each of its parts; with
// none of one part among the matches the picture is of the others alone.
// The reason to refuse, or nothing.
std::optional<QString> missingPart(const QString &lamp, const std::vector<double> &matchedNm);

// The reason to refuse when a rival of `lamp`, placed over the same peaks,
// draws the profile better than lamp's mapping does (drawn) by more than
// `margin`; nothing otherwise. Rivals in `compared` were matched and
// weighed already.
std::optional<QString> betterRival(const std::vector<LinePeak> &peaks, const MatchSettings &settings,
                                   const ObservedShape &observed, double lineWidth, const QString &lamp,
                                   double drawn, double margin, const QStringList &compared);

} // namespace dunel::wavelength
