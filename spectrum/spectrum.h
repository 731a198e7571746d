#pragma once

// A spectrum: values on a wavelength axis in nm that strictly increases.
//
//   Spectrum s({400, 410, 420}, {0.1, 0.5, 0.2});   // throws InvalidSpectrum if unsound
//   s.valueAt(405)                                  // 0.3, linear between neighbours
//   resample(s, uniformGrid(380, 780, 1))           // {spectrum, extrapolated}
//
// Interpolation is linear. CIE 15 allows linear interpolation of its 5 nm
// tables to 1 nm; for measured data on coarser steps than the tables it
// recommends third-order (Lagrange or Sprague) interpolation instead, which
// this type does not do: a camera spectrometer samples far finer than 5 nm,
// and the tables are only ever brought to the measurement's grid.
// Beyond the measured range CIE 15 recommends repeating the nearest measured
// value; resample() does that by default and says when it had to.

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace dunel::spectrum {

// Why a spectrum was refused: sizes that differ, fewer than two points, a
// wavelength that is not positive or does not increase, a value that is
// not a finite number.
class InvalidSpectrum : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class Spectrum {
public:
    // No points; valueAt() and the range accessors refuse an empty spectrum.
    Spectrum() = default;
    // At least two points, wavelengths positive and strictly increasing, all
    // finite.
    Spectrum(std::vector<double> wavelengthsNm, std::vector<double> values);

    const std::vector<double> &wavelengths() const noexcept { return wavelengths_; }
    const std::vector<double> &values() const noexcept { return values_; }
    std::size_t size() const noexcept { return wavelengths_.size(); }
    bool empty() const noexcept { return wavelengths_.empty(); }
    double firstNm() const;
    double lastNm() const;
    // Whether [fromNm, toNm] lies within the measured range.
    bool covers(double fromNm, double toNm) const noexcept;
    // Linear between the neighbouring points; outside the range the value at
    // the nearer end.
    double valueAt(double nm) const;

    friend bool operator==(const Spectrum &, const Spectrum &) = default;

private:
    std::vector<double> wavelengths_;
    std::vector<double> values_;
};

// What lies outside a spectrum's range when it is brought to another grid.
enum class Beyond {
    NearestValue, // CIE 15's recommendation for a measured spectrum
    Zero,         // for tables that are zero outside where they are given
};

struct Resampled {
    Spectrum spectrum;
    bool extrapolated = false; // some grid point lay outside the measured range
};

// The spectrum's values at the grid's wavelengths (strictly increasing).
Resampled resample(const Spectrum &spectrum, const std::vector<double> &gridNm,
                   Beyond beyond = Beyond::NearestValue);

// firstNm, firstNm + stepNm, ... up to lastNm (included when it falls on the
// grid within a millionth of a step). Throws InvalidSpectrum for a step that
// is not positive or a range that gives fewer than two points.
std::vector<double> uniformGrid(double firstNm, double lastNm, double stepNm);

// On the grid of multiples of stepNm within the spectrum's range (a 1 nm
// CSV, a uniform JCAMP-DX or FITS axis); never extrapolated.
Spectrum resampledToStep(const Spectrum &spectrum, double stepNm);

// Whether the wavelengths are evenly spaced within a millionth of a step.
bool isUniform(const Spectrum &spectrum);

} // namespace dunel::spectrum
