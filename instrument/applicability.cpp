/*
 * Decides whether a stored entry may be used with the instrument as it is now, and puts an entry's
 * age into words. checkEntry() goes from refusals to warnings: a refusal returns at once with a
 * single reason, while warnings add up on an entry that still applies. Exposure, gain and region
 * are compared only where both sides are known, so an unknown one neither refuses nor warns.
 */
#include "instrument/applicability.h"

namespace dunel::instrument {
namespace {

QString sizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Six significant digits, so that 0.1 + 0.2 reads 0.3.
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

// Compares the doubles exactly, with no tolerance: 100 against 100.5 already warns.
void compareSetting(const char *name, const std::optional<double> &then, const std::optional<double> &now,
                    QStringList &warnings)
{
    if (then && now && *then != *now)
        warnings << QStringLiteral("made at %1 %2, now %3").arg(QLatin1String(name), number(*then), number(*now));
}

} // namespace

// coveredColumns holds the first and last column the entry has values for, both included; without
// it the coverage is not checked.
Applicability checkEntry(EntryKind kind, const InstrumentKey &madeFor, const Provenance &provenance,
                         const CurrentSettings &now, std::optional<std::pair<int, int>> coveredColumns)
{
    Applicability result;
    const QString what = entryKindName(kind);
    if (madeFor.device != now.key.device) {
        result.applies = false;
        result.reason = QStringLiteral("the %1 was made for \"%2\", this is \"%3\"").arg(what, madeFor.device, now.key.device);
        return result;
    }
    // A preset passes at another frame size, though not on another device.
    if (kind != EntryKind::Preset && madeFor.frameSize != now.key.frameSize) {
        result.applies = false;
        result.reason = QStringLiteral("the %1 was made at %2, the frame is %3")
                            .arg(what, sizeText(madeFor.frameSize), sizeText(now.key.frameSize));
        return result;
    }
    // Calibrations, tone curves and presets are finished here and carry no warnings; what follows
    // concerns entries with a value per column.
    const bool perColumn = kind == EntryKind::Dark || kind == EntryKind::Response;
    if (!perColumn)
        return result;
    const auto &then = provenance.settings.region;
    // Another channel refuses a response but only adds a warning to a dark, further down.
    if (then && now.region && kind == EntryKind::Response && then->channel != now.region->channel) {
        result.applies = false;
        result.reason = QStringLiteral("the response was made on the %1 channel, this is %2")
                            .arg(profile::channelName(then->channel), profile::channelName(now.region->channel));
        return result;
    }
    if (kind == EntryKind::Dark) {
        compareSetting("exposure", provenance.settings.exposure, now.exposure, result.warnings);
        compareSetting("gain", provenance.settings.gain, now.gain, result.warnings);
    }
    if (then && now.region) {
        if (then->row != now.region->row || then->band != now.region->band || then->tilt != now.region->tilt)
            result.warnings << QStringLiteral("made on row %1, band %2, tilt %3; now row %4, band %5, tilt %6")
                                   .arg(then->row)
                                   .arg(then->band)
                                   .arg(number(then->tilt))
                                   .arg(now.region->row)
                                   .arg(now.region->band)
                                   .arg(number(now.region->tilt));
        if (kind == EntryKind::Dark && then->channel != now.region->channel)
            result.warnings << QStringLiteral("made on the %1 channel, now %2")
                                   .arg(profile::channelName(then->channel), profile::channelName(now.region->channel));
    }
    // An entry for columns 100-500 warns against a region 50-400, because 50 lies before 100; a
    // region 120-400 lies inside and adds nothing.
    if (coveredColumns && now.region
        && (coveredColumns->first > now.region->firstColumn || coveredColumns->second < now.region->lastColumn))
        result.warnings << QStringLiteral("covers columns %1-%2 only, the region is %3-%4; the rest has no value")
                               .arg(coveredColumns->first)
                               .arg(coveredColumns->second)
                               .arg(now.region->firstColumn)
                               .arg(now.region->lastColumn);
    return result;
}

// Units are cut, not rounded: 119 s reads "1 min" and 7199 s "1 h". Hours run up to 47, so days
// start at 2 and the plural fits.
QString ageText(const QDateTime &made, const QDateTime &now)
{
    if (!made.isValid())
        return QStringLiteral("of unknown age");
    const qint64 seconds = made.secsTo(now);
    // Has to come before the limits below, as a negative age would pass for less than a minute.
    if (seconds < 0)
        return QStringLiteral("made later than now (the clock went back?)");
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min").arg(seconds / 60);
    if (seconds < 48 * 3600)
        return QStringLiteral("%1 h").arg(seconds / 3600);
    return QStringLiteral("%1 days").arg(seconds / 86400);
}

} // namespace dunel::instrument
