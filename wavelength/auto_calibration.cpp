/*
 * Turns a lamp's measured profile into a wavelength calibration, proposed or refused.
 * proposeCalibration finds the peaks, matches them with the lines of one lamp or of all known
 * ones, and takes the highest-scoring mapping. That mapping then passes a chain of checks, and the
 * first to fail writes the refusal and returns. Checks on the mapping alone come first; those that
 * draw the profile or weigh rival mappings follow. The fit is stored before the chain starts, so a
 * refusal from it still carries the calibration.
 */
#include "wavelength/auto_calibration.h"

#include "wavelength/calibration_lamps.h"
#include "wavelength/line_matching.h"
#include "wavelength/line_peaks.h"
#include "wavelength/other_lamps.h"
#include "wavelength/profile_template.h"

#include <algorithm>
#include <cmath>
#include <future>

namespace dunel::wavelength {
namespace {

// The line list stays beside its mappings because a match names its line by index into this very
// list.
struct LampResult {
    QString lamp;
    std::vector<ReferenceLine> lines;
    std::vector<LineMapping> mappings; // best first
};

MatchSettings matchSettings(const measure::Profile &profile, int firstColumn, int frameWidth,
                            const AutoCalibrationSettings &settings)
{
    // The last column is inclusive: 100 values from column 20 on end at column 119.
    const double lastColumn = firstColumn + static_cast<double>(profile.size()) - 1;
    return {settings.minDispersion, settings.maxDispersion, frameWidth, static_cast<double>(firstColumn), lastColumn};
}

LampResult matchLamp(const measure::Profile &profile, const std::vector<LinePeak> &peaks, const QString &lamp,
                     int frameWidth, int firstColumn, const AutoCalibrationSettings &settings)
{
    // The lamp has to be one of calibrationLampNames(), since the optional is dereferenced here;
    // "any" must be expanded before.
    LampResult result{lamp, *calibrationLampLines(lamp), {}};
    result.mappings = matchLines(profile, firstColumn, peaks, result.lines,
                                 matchSettings(profile, firstColumn, frameWidth, settings));
    return result;
}

std::vector<double> matchedWavelengths(const LineMapping &mapping)
{
    std::vector<double> nm;
    for (const auto &m : mapping.matches)
        nm.push_back(m.nm);
    return nm;
}

QString describe(const measure::Calibration &fit)
{
    // A fit without a second coefficient is described with a dispersion of 0.
    const double dispersion = fit.coefficients.size() > 1 ? fit.coefficients[1] : 0;
    return QStringLiteral("%1 nm at column 0, %2 nm per column")
        .arg(fit.wavelengthAt(0), 0, 'f', 1)
        .arg(dispersion, 0, 'f', 3);
}

} // namespace

QStringList proposalLampNames()
{
    // "any" is no lamp of the table: proposeCalibration replaces it by the whole list before lines
    // are looked up.
    return calibrationLampNames() << QStringLiteral("any");
}

CalibrationProposal proposeCalibration(const measure::Profile &profile, int firstColumn, int frameWidth,
                                       const QString &lamp, const AutoCalibrationSettings &settings)
{
    CalibrationProposal proposal;
    proposal.lamp = lamp;
    std::vector<LinePeak> peaks = findLinePeaks(profile);
    // Peaks are found by index in the profile but matched in frame columns: with firstColumn 200,
    // a peak at 35.5 moves to 235.5. Everything below expects the shifted positions.
    for (auto &peak : peaks)
        peak.position += firstColumn;
    // An offset and a dispersion take two peaks to fix. This return leaves the calibration unset.
    if (peaks.size() < 2) {
        proposal.refusal = peaks.empty() ? QStringLiteral("no peak stands out of the noise")
                                         : QStringLiteral("only one peak stands out of the noise");
        return proposal;
    }

    std::vector<LampResult> results;
    const QStringList lamps = lamp == QLatin1String("any") ? calibrationLampNames() : QStringList{lamp};
    if (lamps.size() > 1) {
        // Each lamp on a thread of its own: a dense one takes about 100 ms
        // over 1920 columns, and all five one after the other would keep
        // the user waiting the sum.
        std::vector<std::future<LampResult>> matching;
        // The tasks hold references to peaks, profile and settings, so none of these may change
        // until the results are in. The name is captured by copy.
        for (const QString &name : lamps)
            matching.push_back(std::async(std::launch::async, [&, name] {
                return matchLamp(profile, peaks, name, frameWidth, firstColumn, settings);
            }));
        // Results are collected in the order of the lamp list, not of finishing, which keeps the
        // choice between equal scores repeatable.
        for (auto &lampMatching : matching)
            results.push_back(lampMatching.get());
        // A mix of lamps competes with its parts only where it shows lines
        // of each: otherwise the part alone says the same with fewer lines
        // to choose from.
        for (auto &r : results)
            std::erase_if(r.mappings, [&](const LineMapping &m) { return missingPart(r.lamp, matchedWavelengths(m)).has_value(); });
    } else {
        // Mappings of a lamp asked for by name are not filtered for missing parts; that check
        // comes near the end, as a refusal with its reason.
        results.push_back(matchLamp(profile, peaks, lamp, frameWidth, firstColumn, settings));
    }
    // Points into results, which must not grow or be reordered from here on. Comparing the front
    // mappings is enough as they are sorted best first, and on equal scores the earlier lamp
    // stays.
    const LampResult *bestLamp = nullptr;
    for (const auto &r : results)
        if (!r.mappings.empty() && (!bestLamp || r.mappings.front().score > bestLamp->mappings.front().score))
            bestLamp = &r;
    if (!bestLamp) {
        proposal.refusal = QStringLiteral("no lines of %1 fit the %2 peaks found").arg(lamp).arg(peaks.size());
        return proposal;
    }

    // A reference, not a copy: the rival loops below recognise the best mapping by its address.
    const LineMapping &best = bestLamp->mappings.front();
    proposal.lamp = bestLamp->lamp;
    proposal.calibration = best.fit;
    proposal.rms = best.rms;
    for (const auto &m : best.matches)
        proposal.matched.push_back({m.column, m.nm, m.residual, bestLamp->lines[m.line].emitter});

    const auto matched = static_cast<int>(best.matches.size());
    // The count is tested before the RMS because a fit through very few lines has small residuals
    // even when the lines are wrong.
    if (matched < settings.minLines) {
        proposal.refusal = QStringLiteral("only %1 lines of %2 match (at least %3 are needed)")
                               .arg(matched)
                               .arg(proposal.lamp)
                               .arg(settings.minLines);
        return proposal;
    }
    if (best.rms > settings.maxRms) {
        proposal.refusal = QStringLiteral("the %1 matched lines are %2 nm (RMS) off the fit, more than %3 nm")
                               .arg(matched)
                               .arg(best.rms, 0, 'f', 2)
                               .arg(settings.maxRms);
        return proposal;
    }
    if (best.turnsBack) {
        proposal.refusal = QStringLiteral("the mapping the lines ask for turns back or bends beyond a spectrometer's within the frame");
        return proposal;
    }
    // A lamp of other lines leaves strong peaks no mapping explains.
    if (4 * best.strongExplained < 3 * best.strongPeaks) {
        // The share is compared in whole numbers: of 8 strong peaks, 6 explained pass (24 against
        // 24) and 5 are refused (20 against 24).
        proposal.refusal = QStringLiteral("only %1 of the %2 strongest peaks are lines of %3: another lamp?")
                               .arg(best.strongExplained)
                               .arg(best.strongPeaks)
                               .arg(proposal.lamp);
        return proposal;
    }
    // The sensor saw both ends of the matched lines, so it saw what lies
    // between: strong lines missing there mean the peaks are other lines.
    if (best.missingLines >= 1) {
        proposal.refusal = QStringLiteral("%1 strong line(s) of %2 between the matched ones show no peak")
                               .arg(best.missingLines)
                               .arg(proposal.lamp);
        return proposal;
    }
    // The whole profile as each mapping draws it: the score counts peaks and
    // lines, this sees all of the picture, also lines too weak or too
    // blended to count as peaks. A different mapping that draws it clearly
    // better than the best-scoring one means the score was misled.
    const double lineWidth = typicalLineWidth(peaks);
    // Computed once and used for every mapping and for betterRival, so that all correlations are
    // against the same picture.
    const ObservedShape observed = observedShape(profile, firstColumn, lineWidth);
    const double bestDrawn = templateMatch(observed, best.fit.coefficients, bestLamp->lines, lineWidth);
    for (const auto &r : results) {
        for (const auto &other : r.mappings) {
            // The same mapping can turn up under two lamps, as hgar contains the lines of hg.
            // Agreement of that kind is no ambiguity.
            if (&other == &best || sameMapping(other, best))
                continue;
            const double drawn = templateMatch(observed, other.fit.coefficients, r.lines, lineWidth);
            // With the default margin of 0.1 and the best drawn at 0.80, a rival has to correlate
            // above 0.90 to cause a refusal.
            if (drawn <= bestDrawn + settings.betterDrawn)
                continue;
            proposal.refusal = QStringLiteral("ambiguous: another mapping (%1 of %2, %3 lines) draws the profile "
                                              "better (correlation %4 against %5)")
                                   .arg(describe(other.fit), r.lamp)
                                   .arg(other.matches.size())
                                   .arg(drawn, 0, 'f', 2)
                                   .arg(bestDrawn, 0, 'f', 2);
            return proposal;
        }
    }
    // The second pass compares scores, and starts only when no mapping of any lamp tried has won
    // by its drawing.
    for (const auto &r : results) {
        for (const auto &other : r.mappings) {
            // With a best score of 10 and an ambiguity of 0.8, rivals from 8 upwards count and
            // lower ones are passed over.
            if (&other == &best || other.score < settings.ambiguity * best.score || sameMapping(other, best))
                continue;
            proposal.refusal = QStringLiteral("ambiguous: another mapping matches %1 lines of %2 (%3) nearly as well "
                                              "as this one matches %4 (%5)")
                                   .arg(other.matches.size())
                                   .arg(r.lamp, describe(other.fit))
                                   .arg(best.matches.size())
                                   .arg(describe(best.fit));
            return proposal;
        }
    }
    // Matters for a mix asked for by name; with "any", such mappings were already erased above.
    if (auto reason = missingPart(proposal.lamp, matchedWavelengths(best))) {
        proposal.refusal = *reason;
        return proposal;
    }
    // The rival lamps are held to the same bestDrawn and margin as the mappings above.
    if (auto reason = betterRival(peaks, matchSettings(profile, firstColumn, frameWidth, settings),
                                  observed, lineWidth, proposal.lamp, bestDrawn, settings.betterDrawn, lamps)) {
        proposal.refusal = *reason;
        return proposal;
    }
    // The refusal is still empty and the calibration set, which is what accepted() tests.
    return proposal;
}

} // namespace dunel::wavelength
