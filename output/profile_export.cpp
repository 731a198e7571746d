/*
 * Builds a whole CSV export in one string: metadata, an optional calibration line, the column
 * names, then one row per profile column. The header and row loops walk the calibration, axes and
 * channels in the same order, and must be changed together. Missing numbers become empty fields,
 * so rows keep their width.
 */
#include "output/profile_export.h"

#include <algorithm>
#include <charconv>

namespace dunel::profile {
namespace {

void appendNumber(std::string &out, double value)
{
    if (!measure::hasValue(value))
        return;
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendAt(std::string &out, const measure::Profile &profile, std::size_t i)
{
    out += ',';
    if (i < profile.size())
        appendNumber(out, profile[i]);
}

} // namespace

std::string profileCsv(const std::string &metadata, int firstColumn,
                       const std::optional<measure::Calibration> &calibration,
                       const std::vector<ExportedChannel> &channels, const std::vector<AxisColumn> &axes)
{
    // Copied as it stands, so metadata that is not empty must bring its own line end.
    std::string out = metadata;
    if (calibration) {
        out += "# calibration: " + calibration->formula().toStdString() + ", R2 "
               + std::to_string(calibration->rSquared) + "\n";
    }
    out += "column";
    if (calibration)
        out += ",wavelength_nm";
    for (const AxisColumn &axis : axes)
        out += "," + axis.name;
    // A lone channel keeps the plain names; with several, a channel named R gives raw_R, dark_R
    // and so on.
    const bool named = channels.size() > 1;
    for (const ExportedChannel &c : channels) {
        const std::string suffix = named ? "_" + c.name.toStdString() : std::string();
        for (const char *field : {"raw", "dark", "reference", "result"})
            out += "," + std::string(field) + suffix;
    }
    out += '\n';
    std::size_t rows = 0;
    // The longest raw profile sets the row count. Shorter lists are padded with empty fields, and
    // dark, reference, result or axis values beyond it are not written.
    for (const ExportedChannel &c : channels)
        rows = std::max(rows, c.profile.raw.size());
    for (std::size_t i = 0; i < rows; ++i) {
        // With firstColumn 200, row 3 is column 203, which is also where the wavelength is read.
        const int column = firstColumn + static_cast<int>(i);
        out += std::to_string(column);
        if (calibration) {
            out += ',';
            appendNumber(out, calibration->wavelengthAt(column));
        }
        for (const AxisColumn &axis : axes) {
            out += ',';
            if (i < axis.values.size())
                appendNumber(out, axis.values[i]);
        }
        for (const ExportedChannel &c : channels) {
            appendAt(out, c.profile.raw, i);
            appendAt(out, c.profile.dark, i);
            appendAt(out, c.profile.reference, i);
            appendAt(out, c.profile.result, i);
        }
        out += '\n';
    }
    return out;
}

} // namespace dunel::profile
