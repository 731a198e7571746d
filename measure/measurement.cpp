/*
 * Turns each raw profile into the result the options ask for and keeps it in last_, which add
 * returns by reference, so a later add can overwrite what the caller sees. Captures are fed before
 * the freeze check, the filters after it, so frozen profiles never enter the averages.
 */
#include "measure/measurement.h"

namespace dunel::measure {

void Measurement::setOptions(const ProcessingOptions &options)
{
    // Held maxima are comparable only while the result means the same thing; changes to the mean
    // or smoothing leave them in place.
    const bool restartHold = options.result != options_.result || options.peakHold != options_.peakHold
                             || options.subtractDark != options_.subtractDark;
    options_ = options;
    mean_.setCount(options.meanCount);
    smoothing_.setAlpha(options.smoothing);
    if (restartHold)
        hold_.reset();
}

void Measurement::restart()
{
    mean_.reset();
    smoothing_.reset();
    hold_.reset();
}

// Falls back to Signal while no reference is held, whatever the options say.
ResultKind Measurement::resultKind() const
{
    return reference_.ready() ? options_.result : ResultKind::Signal;
}

const MeasuredProfile &Measurement::add(const Profile &raw, const QDateTime &now)
{
    dark_.add(raw, now);
    reference_.add(raw, now);
    if (dark_.ready() && dark_.profile().size() != raw.size())
        dark_.clear();
    if (reference_.ready() && reference_.profile().size() != raw.size())
        reference_.clear();
    if (options_.freeze && !last_.result.empty() && last_.result.size() == raw.size())
        return last_;

    Profile signal = mean_.add(raw);
    signal = smoothing_.add(signal);
    const Profile noDark;
    // The reference is captured raw, with its dark included, so the ratios take this same dark
    // from signal and reference alike. Empty counts as zero.
    const Profile &dark = dark_.ready() && options_.subtractDark ? dark_.profile() : noDark;
    const ResultKind kind = resultKind();
    // The kind can change without setOptions, when a reference completes or is dropped.
    if (kind != lastKind_) {
        hold_.reset(); // a held percentage is no maximum of counts
        lastKind_ = kind;
    }
    Profile result;
    switch (kind) {
    case ResultKind::Signal:
        result = subtractDark(signal, dark);
        break;
    case ResultKind::Transmittance:
        result = transmittance(signal, reference_.profile(), dark);
        break;
    case ResultKind::Absorbance:
        result = absorbance(signal, reference_.profile(), dark);
        break;
    }
    if (options_.peakHold)
        result = hold_.add(result);
    last_.raw = raw;
    // The held dark is reported even when subtractDark keeps it out of the result.
    last_.dark = dark_.ready() ? dark_.profile() : Profile();
    last_.reference = reference_.ready() ? reference_.profile() : Profile();
    last_.result = std::move(result);
    return last_;
}

} // namespace dunel::measure
