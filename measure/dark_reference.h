#pragma once

#include "measure/profile.h"

#include <QDateTime>

namespace dunel::measure {

// A dark or reference profile: the mean of the next `frames` raw profiles,
// with the time the last of them arrived.
class AveragedCapture {
public:
    // Starts collecting; a capture already held stays until the new one is
    // complete.
    void start(int frames);
    // Feeds one raw profile; true when this one completed the capture.
    bool add(const Profile &profile, const QDateTime &now);
    void clear();

    bool collecting() const { return wanted_ > 0; }
    int collected() const { return collected_; }
    int wanted() const { return wanted_; }
    bool ready() const { return !result_.empty(); }
    const Profile &profile() const { return result_; }
    const QDateTime &taken() const { return taken_; }
    int frames() const { return frames_; }

private:
    int wanted_ = 0;
    int collected_ = 0;
    int frames_ = 0;
    std::vector<double> sums_;
    std::vector<int> present_;
    Profile result_;
    QDateTime taken_;
};

// signal − dark, column by column; no dark (empty) leaves signal as it is.
Profile subtractDark(const Profile &signal, const Profile &dark);

// 100·(signal − dark)/(reference − dark). A column whose reference does not
// rise above the dark has no transmittance (NaN), never an infinity.
Profile transmittance(const Profile &signal, const Profile &reference, const Profile &dark);

// −log10 of the transmittance as a fraction. No value where the
// transmittance is zero, negative or missing.
Profile absorbance(const Profile &signal, const Profile &reference, const Profile &dark);

} // namespace dunel::measure
