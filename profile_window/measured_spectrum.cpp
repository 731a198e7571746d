#include "profile_window/measured_spectrum.h"

#include <algorithm>

namespace dunel::profile_window {

MeasuredSpectrum measuredSpectrum(const std::vector<double> &wavelengths, const measure::Profile &values)
{
    std::vector<double> nm, v;
    const std::size_t n = std::min(wavelengths.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (measure::hasValue(values[i]) && measure::hasValue(wavelengths[i])) {
            nm.push_back(wavelengths[i]);
            v.push_back(values[i]);
        }
    }
    if (nm.size() >= 2 && nm.front() > nm.back()) {
        std::reverse(nm.begin(), nm.end());
        std::reverse(v.begin(), v.end());
    }
    if (nm.size() < 2)
        return {std::nullopt, "fewer than two columns have a value"};
    try {
        return {spectrum::Spectrum(std::move(nm), std::move(v)), {}};
    } catch (const spectrum::InvalidSpectrum &invalid) {
        return {std::nullopt, invalid.what()};
    }
}

} // namespace dunel::profile_window
