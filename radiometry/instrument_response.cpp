/*
 * Derives an instrument's relative spectral response from a lamp of known spectrum, and divides
 * other profiles by it. Measuring takes the ratio of signal to lamp power, then a running median,
 * then a Gaussian, and last scales to a maximum of 1 and cuts what is weak. Applying interpolates
 * the stored response onto the profile's own axis, divides and scales again. Columns without a
 * value travel through all of this as NaN, so the steps skip gaps and do not fill them. The
 * sliding windows need the increasing axis that checkAxis enforces before any smoothing.
 */
#include "radiometry/instrument_response.h"

#include "radiometry/radiometry_error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace dunel::radiometry {
namespace {

// The axis must rise strictly because Window moves only forward and responseAt divides by the
// distance between neighbours. NaN is tested by itself, since comparing with it would never report
// a fall.
void checkAxis(const std::vector<double> &wavelengthsNm, std::size_t values)
{
    if (wavelengthsNm.size() != values)
        throw RadiometryError("the wavelength axis and the profile differ in size");
    for (std::size_t i = 0; i < wavelengthsNm.size(); ++i)
        if (!std::isfinite(wavelengthsNm[i]) || (i > 0 && wavelengthsNm[i] <= wavelengthsNm[i - 1]))
            throw RadiometryError("the wavelength axis must increase column by column");
}

// The window [first, last) of columns within halfWidth nm of column i,
// moved along as i grows.
struct Window {
    std::size_t first = 0, last = 0;
    // Both ends only move forward, so a whole pass costs about one walk along the axis plus the
    // work inside the windows. Call it with i growing, on one axis and with one halfWidth; a new
    // pass needs a new Window.
    void follow(const std::vector<double> &nm, std::size_t i, double halfWidth)
    {
        while (nm[first] < nm[i] - halfWidth)
            ++first;
        // Column i belongs to its own window, so the scan below starts at the column after it at
        // the earliest.
        if (last < i + 1)
            last = i + 1;
        while (last < nm.size() && nm[last] <= nm[i] + halfWidth)
            ++last;
    }
};

// The width is in nm, not columns: 12 takes in 6 nm on either side, however many columns that is.
// A column without a value stays without one, and gaps nearby are left out of the median.
measure::Profile runningMedian(const std::vector<double> &nm, const measure::Profile &values, double widthNm)
{
    measure::Profile result(values.size(), measure::noValue);
    std::vector<double> near;
    Window window;
    for (std::size_t i = 0; i < values.size(); ++i) {
        window.follow(nm, i, widthNm / 2);
        if (!measure::hasValue(values[i]))
            continue;
        near.clear();
        for (std::size_t j = window.first; j < window.last; ++j)
            if (measure::hasValue(values[j]))
                near.push_back(values[j]);
        // near holds at least the column's own value here, so middle can be read.
        const auto middle = near.begin() + static_cast<std::ptrdiff_t>(near.size() / 2);
        std::nth_element(near.begin(), middle, near.end());
        double median = *middle;
        // nth_element leaves the lower half unsorted before middle, so its largest value is the
        // other central one. For 1, 2, 3, 9 middle is 3 and that largest is 2, giving 2.5.
        if (near.size() % 2 == 0)
            median = (median + *std::max_element(near.begin(), middle)) / 2;
        result[i] = median;
    }
    return result;
}

measure::Profile gaussianSmoothed(const std::vector<double> &nm, const measure::Profile &values, double fwhmNm)
{
    // A width of zero turns the smoothing off; going on would divide by a sigma of zero.
    if (fwhmNm <= 0)
        return values;
    // Converts full width at half maximum to standard deviation, a factor of about 2.355: 6 nm
    // gives a sigma of about 2.55 nm. The window ends at 3 sigma, where a weight has fallen to
    // about 0.011.
    const double sigma = fwhmNm / (2 * std::sqrt(2 * std::log(2.0)));
    measure::Profile result(values.size(), measure::noValue);
    Window window;
    for (std::size_t i = 0; i < values.size(); ++i) {
        window.follow(nm, i, 3 * sigma);
        if (!measure::hasValue(values[i]))
            continue;
        double sum = 0, weights = 0;
        for (std::size_t j = window.first; j < window.last; ++j) {
            if (!measure::hasValue(values[j]))
                continue;
            const double d = (nm[j] - nm[i]) / sigma;
            const double w = std::exp(-d * d / 2);
            sum += w * values[j];
            weights += w;
        }
        // Dividing by the weights actually used keeps values beside a gap or at the ends from
        // sinking. The column itself adds a weight of 1, so the divisor is never zero.
        result[i] = sum / weights;
    }
    return result;
}

// Gives minus infinity when no column has a value, which the callers' test for a maximum above
// zero also catches.
double maximumOf(const measure::Profile &values)
{
    double most = -std::numeric_limits<double>::infinity();
    for (const double v : values)
        if (measure::hasValue(v))
            most = std::max(most, v);
    return most;
}

} // namespace

InstrumentResponse measureResponse(const std::vector<double> &wavelengthsNm, const measure::Profile &measured,
                                   const spectrum::Spectrum &lamp, const std::string &lampName, int frames,
                                   const ResponseSettings &settings)
{
    checkAxis(wavelengthsNm, measured.size());
    if (lamp.empty())
        throw RadiometryError("the lamp's spectrum is empty");
    if (!(settings.threshold > 0 && settings.threshold < 1))
        throw RadiometryError("the response threshold must lie between 0 and 1 of its maximum");
    measure::Profile ratio(measured.size(), measure::noValue);
    // Tells a lamp table that misses the axis altogether from a lamp that is covered but gave no
    // signal, so each gets its own error.
    bool covered = false;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        const double nm = wavelengthsNm[i];
        // Beyond the lamp's table its spectrum is not known: no response there.
        if (nm < lamp.firstNm() || nm > lamp.lastNm())
            continue;
        covered = true;
        const double power = lamp.valueAt(nm);
        // A lamp power of zero leaves a gap, as it cannot be divided by.
        if (power > 0 && measure::hasValue(measured[i]))
            ratio[i] = measured[i] / power;
    }
    if (!covered)
        throw RadiometryError("the lamp's spectrum does not cover the calibrated range");
    const measure::Profile median = runningMedian(wavelengthsNm, ratio, settings.medianWidthNm);
    measure::Profile smooth = gaussianSmoothed(wavelengthsNm, median, settings.smoothingFwhmNm);
    const double most = maximumOf(smooth);
    if (!(most > 0))
        throw RadiometryError("the lamp's profile has no signal above the dark");
    // The threshold holds before the Gaussian too: smoothing must not carry
    // a value across the edge of the sensor's range into columns that saw
    // nothing.
    for (std::size_t i = 0; i < smooth.size(); ++i) {
        // Both values are taken against the smoothed maximum: with a maximum of 5 and a threshold
        // of 0.02, each must reach 0.1.
        const bool strong = measure::hasValue(smooth[i]) && smooth[i] / most >= settings.threshold
                            && median[i] / most >= settings.threshold;
        smooth[i] = strong ? smooth[i] / most : measure::noValue;
    }
    return {wavelengthsNm, std::move(smooth), lampName, frames, settings};
}

measure::Profile responseAt(const InstrumentResponse &response, const std::vector<double> &wavelengthsNm)
{
    const auto &axis = response.wavelengthsNm;
    if (wavelengthsNm == axis)
        return response.values; // measured on this very axis: nothing to interpolate
    measure::Profile result(wavelengthsNm.size(), measure::noValue);
    if (axis.size() < 2 || axis.size() != response.values.size())
        return result;
    std::size_t j = 1;
    for (std::size_t i = 0; i < wavelengthsNm.size(); ++i) {
        const double nm = wavelengthsNm[i];
        // Written as a negation so that a NaN wavelength is skipped too.
        if (!(nm >= axis.front() && nm <= axis.back()))
            continue;
        // A rising axis walks the response's once; any other searches.
        if (i == 0 || nm < wavelengthsNm[i - 1] || j >= axis.size())
            j = 1;
        // Stops with nm between axis[j - 1] and axis[j]. j is kept for the next wavelength, which
        // lies at or beyond this one on a rising axis.
        while (j + 1 < axis.size() && axis[j] < nm)
            ++j;
        // For points at 500 and 510 nm with responses 0.4 and 0.6, 504 nm gives t = 0.4 and a
        // response of 0.48. t is 0 only at the axis's first point, where a gap at the second must
        // not wipe out the value.
        const double t = (nm - axis[j - 1]) / (axis[j] - axis[j - 1]);
        // NaN on either side carries through: no value next to a gap.
        result[i] = t == 0 ? response.values[j - 1]
                           : (1 - t) * response.values[j - 1] + t * response.values[j];
    }
    return result;
}

std::string responseMismatch(const InstrumentResponse &response, const std::vector<double> &wavelengthsNm)
{
    // A response that contradicts itself is thrown, while one that merely does not fit this
    // profile is returned as text.
    if (response.wavelengthsNm.size() < 2 || response.wavelengthsNm.size() != response.values.size())
        throw RadiometryError("the stored response is damaged (its axis and values differ)");
    if (wavelengthsNm.empty())
        return "the profile has no wavelength axis (calibrate first)";
    // One column with a value is enough to count as a match; the rest of the profile may still lie
    // outside the response.
    for (const double v : responseAt(response, wavelengthsNm))
        if (measure::hasValue(v))
            return {};
    char text[160];
    std::snprintf(text, sizeof text, "the response covers %.1f to %.1f nm, outside this profile's %.1f to %.1f nm",
                  response.wavelengthsNm.front(), response.wavelengthsNm.back(), wavelengthsNm.front(),
                  wavelengthsNm.back());
    return text;
}

measure::Profile applyResponse(const InstrumentResponse &response, const std::vector<double> &wavelengthsNm,
                               const measure::Profile &signal)
{
    // Sizes are checked first because the loop below indexes signal by the length of the axis.
    checkAxis(wavelengthsNm, signal.size());
    measure::Profile result = responseAt(response, wavelengthsNm);
    bool any = false;
    for (std::size_t i = 0; i < result.size(); ++i) {
        // Noted before the division overwrites the response: afterwards a NaN could come from
        // either side, and the two cases have different errors.
        any = any || measure::hasValue(result[i]);
        result[i] = signal[i] / result[i]; // NaN in, NaN out; the response is never below its threshold
    }
    if (!any)
        throw RadiometryError(responseMismatch(response, wavelengthsNm));
    const double most = maximumOf(result);
    if (!(most > 0))
        throw RadiometryError("the signal has nothing above the dark where the response has a value");
    // Scales the largest quotient to 1. Gaps stay NaN, and negative values left by dark
    // subtraction stay negative.
    for (double &v : result)
        v /= most;
    return result;
}

} // namespace dunel::radiometry
