/*
 * Assembles the text lines that describe an export, from the stream, the model's current state and
 * strings supplied by the caller. The common lines come first, then the window's own are appended
 * in a fixed order, nearly all through one helper that formats a key and its value. Some lines
 * appear only when they apply.
 */
#include "profile_window/export_metadata.h"

#include "profile_window/window_labels.h"

#include <QStringList>

namespace dunel::profile_window {

std::string exportMetadata(const profile::StreamDescription &stream, const ProfileModel &model,
                           const QDateTime &saved, const QString &calibrationMade, const std::string &radiometryLines)
{
    // Works on a copy, so the caller's description keeps its own region while the output carries
    // the model's.
    profile::StreamDescription description = stream;
    description.region = model.region();
    std::string out = profile::csvMetadata(description);
    const auto line = [&out](const char *key, const QString &value) { out += profile::csvMetadataLine(key, value); };
    if (model.traceCount() > 1) {
        QStringList channels;
        for (int t = 0; t < model.traceCount(); ++t)
            channels << profile::channelName(model.traceChannel(t));
        line("channels", channels.join(QLatin1Char(' ')));
    }
    line("tilt", QString::number(model.region().tilt));
    const measure::ProcessingOptions &o = model.processing();
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    // Each single arg() fills the lowest marker left, so the order of calls matters; the last call
    // fills %3, %4 and %5 together.
    line("processing", QStringLiteral("mean of %1, smoothing %2, peak hold %3, freeze %4, dark %5")
                           .arg(o.meanCount)
                           .arg(o.smoothing)
                           .arg(onOff(o.peakHold), onOff(o.freeze),
                                o.subtractDark ? QStringLiteral("subtracted") : QStringLiteral("not subtracted")));
    // A capture that is not ready is written as "none", so the dark and reference lines are
    // present in every export.
    const auto taken = [](const measure::AveragedCapture &c) {
        return c.ready() ? QStringLiteral("%1 frames at %2").arg(c.frames()).arg(c.taken().toString(Qt::ISODateWithMs))
                         : QStringLiteral("none");
    };
    line("dark", taken(model.dark()));
    line("reference", taken(model.reference()));
    // The origin is written only while a calibration is held, so a text left from a removed one
    // does not reach the export.
    if (model.calibration() && !calibrationMade.isEmpty())
        line("calibration_made", calibrationMade);
    const radiometry::Units units = model.units().units;
    line("units", QString::fromStdString(radiometry::unitsName(units)));
    if (units != radiometry::Units::Counts)
        line("tone_curve", QString::fromStdString(radiometry::toneCurveName(model.units().curve)));
    // Appended as it is, so the caller must supply complete lines with their own line ends.
    out += radiometryLines;
    // A ratio is the same in any unit; a signal is named by its unit.
    line("result", model.resultKind() == measure::ResultKind::Signal && units != radiometry::Units::Counts
                       ? unitsAxisLabel(units)
                       : resultLabel(model.resultKind()));
    line("saved", saved.toString(Qt::ISODateWithMs));
    return out;
}

} // namespace dunel::profile_window
