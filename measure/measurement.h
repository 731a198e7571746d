#pragma once

#include "measure/dark_reference.h"
#include "measure/profile.h"
#include "measure/time_filters.h"

#include <QDateTime>

namespace dunel::measure {

enum class ResultKind { Signal, Transmittance, Absorbance };

struct ProcessingOptions {
    int meanCount = 1;       // running mean of the last N profiles; 1 is off
    double smoothing = 1.0;  // exponential smoothing factor; 1 is off
    bool peakHold = false;
    bool freeze = false;
    bool subtractDark = true; // when a dark is held
    ResultKind result = ResultKind::Signal;

    friend bool operator==(const ProcessingOptions &, const ProcessingOptions &) = default;
};

// Everything one profile went through, column by column, for plotting and
// export: raw is what was sampled, dark and reference are the held captures
// (empty when none), result is what the options make of raw.
struct MeasuredProfile {
    Profile raw;
    Profile dark;
    Profile reference;
    Profile result;
};

// The processing the profile window applies to each sampled profile, in this
// order: running mean, exponential smoothing, dark subtraction, transmittance
// or absorbance against the reference, peak hold. Freeze holds the last
// result while raw profiles keep arriving (and keep feeding a capture that
// was started).
class Measurement {
public:
    void setOptions(const ProcessingOptions &options);

    const MeasuredProfile &add(const Profile &raw, const QDateTime &now = QDateTime::currentDateTimeUtc());
    const MeasuredProfile &last() const { return last_; }

    AveragedCapture &dark() { return dark_; }
    AveragedCapture &reference() { return reference_; }
    const AveragedCapture &dark() const { return dark_; }
    const AveragedCapture &reference() const { return reference_; }

    // Forgets the averages and the peak hold (a new region, say). Captures
    // of another length than the next profile are dropped when it comes.
    void restart();

    // The unit of result for the chosen options.
    ResultKind resultKind() const;

private:
    ProcessingOptions options_;
    RunningMean mean_;
    ExponentialSmoothing smoothing_;
    PeakHold hold_;
    AveragedCapture dark_;
    AveragedCapture reference_;
    MeasuredProfile last_;
    ResultKind lastKind_ = ResultKind::Signal;
};

} // namespace dunel::measure
