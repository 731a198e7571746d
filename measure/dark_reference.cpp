/*
 * Averages raw profiles into a dark or reference capture, and turns a signal into counts above
 * dark, percent transmittance or absorbance. A capture is armed by start and then fed through add
 * until that returns true; afterwards add ignores input until the next start. The free functions
 * keep no state, and absorbance builds on transmittance.
 */
#include "measure/dark_reference.h"

#include <algorithm>
#include <cmath>

namespace dunel::measure {
namespace {

double at(const Profile &profile, std::size_t i)
{
    return i < profile.size() ? profile[i] : 0.0;
}

} // namespace

void AveragedCapture::start(int frames)
{
    // At least one frame, because a wanted_ of 0 means that nothing is being collected.
    wanted_ = std::max(1, frames);
    collected_ = 0;
    sums_.clear();
    present_.clear();
}

void AveragedCapture::clear()
{
    *this = AveragedCapture();
}

bool AveragedCapture::add(const Profile &profile, const QDateTime &now)
{
    if (!collecting())
        return false;
    // wanted_ survives a change of width: with 10 wanted and 7 collected, the new width needs a
    // full 10, this profile being the first.
    if (collected_ == 0 || sums_.size() != profile.size()) {
        // The region changed under a capture: what was summed is of no use.
        collected_ = 0;
        sums_.assign(profile.size(), 0.0);
        present_.assign(profile.size(), 0);
    }
    for (std::size_t i = 0; i < profile.size(); ++i)
        if (hasValue(profile[i])) {
            sums_[i] += profile[i];
            ++present_[i];
        }
    if (++collected_ < wanted_)
        return false;
    result_.resize(sums_.size());
    // Each column divides by its own count of values, so 10, gap, 20 gives 15 and not 10.
    for (std::size_t i = 0; i < sums_.size(); ++i)
        result_[i] = present_[i] > 0 ? sums_[i] / present_[i] : noValue;
    taken_ = now;
    frames_ = collected_;
    wanted_ = 0;
    collected_ = 0;
    return true;
}

Profile subtractDark(const Profile &signal, const Profile &dark)
{
    if (dark.empty())
        return signal;
    Profile result(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i)
        result[i] = i < dark.size() ? signal[i] - dark[i] : noValue;
    return result;
}

Profile transmittance(const Profile &signal, const Profile &reference, const Profile &dark)
{
    Profile result(signal.size(), noValue);
    for (std::size_t i = 0; i < signal.size() && i < reference.size(); ++i) {
        const double d = dark.empty() ? 0.0 : at(dark, i);
        const double span = reference[i] - d;
        // Signal 60, reference 110 and dark 10 give 100 * 50 / 100 = 50 %. A NaN in reference or
        // dark makes span NaN, which fails the test and leaves noValue.
        if (span > 0 && hasValue(signal[i]))
            result[i] = 100.0 * (signal[i] - d) / span;
    }
    return result;
}

Profile absorbance(const Profile &signal, const Profile &reference, const Profile &dark)
{
    Profile result = transmittance(signal, reference, dark);
    // 50 % becomes -log10(0.5), about 0.301. NaN also fails v > 0, so gaps stay gaps.
    for (double &v : result)
        v = v > 0 ? -std::log10(v / 100.0) : noValue;
    return result;
}

} // namespace dunel::measure
