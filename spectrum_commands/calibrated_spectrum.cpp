/*
 * Turns per-column values into a spectrum in two independent steps: taking off the dark, and
 * placing the columns on the wavelength axis. In both, index i stands for sensor column
 * firstColumn + i. A missing value stays in its place through the subtraction and is dropped only
 * on the axis.
 */
#include "spectrum_commands/calibrated_spectrum.h"

#include <algorithm>

namespace dunel::spectrum_commands {

ColumnValues subtractDark(int firstColumn, const ColumnValues &values, const instrument::StoredDark &dark)
{
    ColumnValues result(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The index into the dark, which may start at another column: with the region from 100 and
        // the dark from 90, i = 0 reads dark value 10. Signed arithmetic lets a region that starts
        // before the dark give a negative index, which is then skipped.
        const long long at = static_cast<long long>(firstColumn) + static_cast<long long>(i) - dark.firstColumn;
        if (!values[i] || at < 0 || at >= static_cast<long long>(dark.values.size()))
            continue;
        if (const auto &d = dark.values[static_cast<std::size_t>(at)])
            result[i] = *values[i] - *d;
    }
    return result;
}

CalibratedSpectrum onCalibratedAxis(int firstColumn, const ColumnValues &values, const measure::Calibration &calibration)
{
    std::vector<double> nm;
    std::vector<double> value;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i])
            continue;
        nm.push_back(calibration.wavelengthAt(static_cast<double>(firstColumn) + static_cast<double>(i)));
        value.push_back(*values[i]);
    }
    if (nm.size() < 2)
        return {std::nullopt, QStringLiteral("fewer than two columns of the region have a value")};
    // Both vectors are turned together to keep each value with its wavelength. Only the ends are
    // compared.
    if (nm.front() > nm.back()) {
        std::reverse(nm.begin(), nm.end());
        std::reverse(value.begin(), value.end());
    }
    try {
        return {spectrum::Spectrum(std::move(nm), std::move(value)), {}};
    } catch (const spectrum::InvalidSpectrum &e) {
        // A calibration that turns back within the region (it was fitted to
        // run one way between its points only).
        return {std::nullopt, QStringLiteral("the calibration does not run one way over the region: %1")
                                  .arg(QString::fromUtf8(e.what()))};
    }
}

} // namespace dunel::spectrum_commands
