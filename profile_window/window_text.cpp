/*
 * Turns the profile model, its peaks and the outcome of a control change into text, and changes
 * none of them. The readout and the peak table each build a SpectralAxis from the model's
 * calibration and the optional laser, and that axis decides whether Raman shifts appear beside
 * wavelengths and columns. The table asks peakLine for a name on each calibrated peak, and
 * peakLine keeps the one piece of shared state, a list of known lines. The automatics report
 * stands apart and works from its arguments alone.
 */
#include "profile_window/window_text.h"

#include "wavelength/line_identification.h"

#include "profile_window/spectral_axis.h"
#include "profile_window/window_labels.h"

#include <cmath>
#include <limits>

namespace dunel::profile_window {

QString pointerReadout(const ProfileModel &model, double key, double value, std::optional<double> laserNm)
{
    const SpectralAxis axis{model.calibration(), laserNm};
    const measure::Profile &values = model.measured(0).result;
    if (values.empty())
        return {};
    const int firstColumn = model.region().firstColumn;
    // The nearest column to the pointer, found through the keys the plot uses.
    std::size_t best = 0;
    // Starting from infinity lets the first real key win. The test is strict, so a pointer midway
    // between two columns reads the lower one, and a NaN key never wins.
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double k = axis.keyAt(firstColumn + static_cast<double>(i));
        if (std::abs(k - key) < bestDistance) {
            bestDistance = std::abs(k - key);
            best = i;
        }
    }
    const int column = firstColumn + static_cast<int>(best);
    QString text = QStringLiteral("column %1").arg(column);
    // This branch reads the calibration unchecked, so it counts on raman() being true only when
    // there is one.
    if (axis.raman())
        text += QStringLiteral(" (%1 cm⁻¹, %2 nm)")
                    .arg(axis.keyAt(column), 0, 'f', 1)
                    .arg(model.calibration()->wavelengthAt(column), 0, 'f', 2);
    else if (model.calibration())
        text += QStringLiteral(" (%1 nm)").arg(model.keyAt(column), 0, 'f', 2);
    const int traces = model.traceCount();
    // best was found on trace 0, so each trace must hold at least as many columns.
    for (int t = 0; t < traces; ++t)
        text += QStringLiteral("   %1 %2")
                    .arg(traces > 1 ? profile::channelName(model.traceChannel(t)) : QStringLiteral("value"),
                         valueText(model.measured(t).result[best]));
    text += QStringLiteral("   pointer at %1").arg(value, 0, 'f', 1);
    return text;
}

QString peakLine(const measure::Calibration &calibration, const measure::Peak &peak)
{
    // Built on the first call and kept, so a table of many peaks does not fetch the list again for
    // each row.
    static const std::vector<wavelength::KnownLine> lines = wavelength::knownLines();
    const auto line = wavelength::identifyPeak(calibration, peak.position, lines);
    return line ? wavelength::lineLabel(*line) : QString();
}

QString peakTable(const ProfileModel &model, std::optional<double> laserNm)
{
    const auto &calibration = model.calibration();
    const SpectralAxis axis{calibration, laserNm};
    QString text = calibration ? QStringLiteral("wavelength_nm\tcolumn\tvalue\tprominence\tline\n")
                               : QStringLiteral("column\tvalue\tprominence\n");
    // The shift goes in front of the header because each row below writes it first; the two orders
    // must change together.
    if (axis.raman())
        text.prepend(QStringLiteral("raman_shift_cm-1\t"));
    for (const measure::Peak &peak : model.peaks()) {
        if (axis.raman())
            text += QString::number(axis.keyAt(peak.position), 'f', 3) + QLatin1Char('\t');
        if (calibration)
            text += QString::number(calibration->wavelengthAt(peak.position), 'f', 3) + QLatin1Char('\t');
        text += QStringLiteral("%1\t%2\t%3")
                    .arg(QString::number(peak.position, 'f', 3), QString::number(peak.value, 'f', 3),
                         QString::number(peak.prominence, 'f', 3));
        if (calibration)
            text += QLatin1Char('\t') + peakLine(*calibration, peak);
        text += QLatin1Char('\n');
    }
    return text;
}

QString automaticsReport(const std::vector<capture::ControlChange> &changes, const QString &device)
{
    QString text;
    if (changes.empty())
        text = QStringLiteral("%1 has no automatic exposure, gain or white balance.").arg(device);
    for (const capture::ControlChange &c : changes) {
        // All places are filled in one call, so a "%1" inside a control's name or value is not
        // taken for a place to fill.
        text += c.changed ? QStringLiteral("%1: %2 → %3").arg(c.name, c.before, c.after)
                          : QStringLiteral("%1: %2 (unchanged)").arg(c.name, c.after);
        if (!c.error.isEmpty())
            text += QStringLiteral(" — refused: %1").arg(c.error);
        text += QLatin1Char('\n');
    }
    return text.trimmed();
}

} // namespace dunel::profile_window
