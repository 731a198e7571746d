/*
 * Reads a region row by row, makes each pixel's red, green and blue linear, combines the three
 * into one signal and averages it over the band for each column. sampleLinear drives this:
 * linearRow samples and linearises one row, combined reduces the channels, and the sums are
 * divided by the number of rows that had a value. Reading a whole frame is the band version with
 * firstRow 0. The lookup table is built once per call and shared by the rows.
 */
#include "radiometry/linear_profile.h"

#include "sampling/band_clipping.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dunel::radiometry {
namespace {

using profile::Channel;

// One row of the band, three channels: the codes and each made linear.
struct RowSamples {
    std::array<measure::Profile, 3> codes;
    std::array<measure::Profile, 3> rgb;
};

// The frame's rows from firstRow on, frameHeight rows in all.
struct Band {
    const QImage &rows;
    int firstRow;
    int frameHeight;
};

// The region comes by value, so setting its channel here leaves the caller's row alone. The codes
// are kept beside the linear values because sampleLinear averages both.
RowSamples linearRow(const Band &band, profile::ProfileRegion row, const ToneCurve &curve,
                     const std::array<float, 256> &table)
{
    RowSamples samples;
    constexpr std::array<Channel, 3> channels{Channel::Red, Channel::Green, Channel::Blue};
    for (std::size_t c = 0; c < channels.size(); ++c) {
        row.channel = channels[c];
        samples.codes[c] = measure::toProfile(profile::sampleProfile(band.rows, band.firstRow, band.frameHeight, row));
        samples.rgb[c] = lineariseCodes(samples.codes[c], curve, table);
    }
    return samples;
}

// Sum takes precedence over the region's channel. Luma is weighted from linear values, not codes:
// 0.2, 0.5 and 0.1 give 0.0598 + 0.2935 + 0.0114 = 0.3647.
double combined(Channel channel, LinearChannel how, double r, double g, double b)
{
    if (how == LinearChannel::Sum)
        return r + g + b;
    switch (channel) {
    case Channel::Red:
        return r;
    case Channel::Green:
        return g;
    case Channel::Blue:
        return b;
    case Channel::Luma:
        return 0.299 * r + 0.587 * g + 0.114 * b;
    case Channel::Max:
        return std::max({r, g, b});
    }
    return r;
}

} // namespace

measure::Profile lineariseCodes(const measure::Profile &codes, const ToneCurve &curve)
{
    return lineariseCodes(codes, curve, linearisationTable(curve));
}

measure::Profile lineariseCodes(const measure::Profile &codes, const ToneCurve &curve, const std::array<float, 256> &table)
{
    // Whole codes, which is what a single row gives, through the table; a
    // fraction (an interpolated tilted row) through the curve itself.
    measure::Profile linear(codes.size(), measure::noValue);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const double code = codes[i];
        if (!measure::hasValue(code))
            continue;
        // The range is tested before the cast to an index, since the table ends at 255. Code 128
        // reads entry 128, while 127.5 goes to the curve.
        const bool wholeCode = code >= 0 && code <= 255 && std::floor(code) == code;
        linear[i] = wholeCode ? double(table[static_cast<std::size_t>(code)]) : curve.linearise(code);
    }
    return linear;
}

LinearProfile sampleLinear(const QImage &frame, const profile::ProfileRegion &region, const ToneCurve &curve,
                           LinearChannel how)
{
    return sampleLinear(frame, 0, frame.height(), region, curve, how);
}

LinearProfile sampleLinear(const QImage &rows, int firstRow, int frameHeight, const profile::ProfileRegion &region,
                           const ToneCurve &curve, LinearChannel how)
{
    const Band band{rows, firstRow, frameHeight};
    const auto columns = static_cast<std::size_t>(region.columnCount());
    LinearProfile result{measure::Profile(columns, measure::noValue), measure::Profile(columns, measure::noValue),
                         std::vector<bool>(columns, false)};
    // With no columns or no rows to read, the result keeps its size, without values and unclipped.
    if (columns == 0 || region.band < 1)
        return result;
    const bool oneChannel = how == LinearChannel::OfRegion
                            && (region.channel == Channel::Red || region.channel == Channel::Green
                                || region.channel == Channel::Blue);
    const auto readChannel = static_cast<std::size_t>(region.channel);
    const std::array<float, 256> table = linearisationTable(curve);
    std::vector<double> sums(columns, 0);
    std::vector<std::array<double, 3>> codeSums(columns, {0, 0, 0});
    std::vector<int> counts(columns, 0);
    for (int k = 0; k < region.band; ++k) {
        profile::ProfileRegion row = region;
        row.band = 1;
        row.row = region.row + k;
        // A tilted band's rows are the line's rows moved down by k: the same
        // rows the band reading of the region follows.
        const RowSamples samples = linearRow(band, row, curve, table);
        for (std::size_t i = 0; i < columns; ++i) {
            const double r = samples.rgb[0][i], g = samples.rgb[1][i], b = samples.rgb[2][i];
            // A pixel counts only when all three channels have a value, even if the region reads
            // just one, so the sums, codeSums and counts cover the same rows.
            if (!measure::hasValue(r) || !measure::hasValue(g) || !measure::hasValue(b))
                continue;
            sums[i] += combined(region.channel, how, r, g, b);
            for (std::size_t c = 0; c < 3; ++c)
                codeSums[i][c] += samples.codes[c][i];
            ++counts[i];
        }
    }
    for (std::size_t i = 0; i < columns; ++i) {
        // A column without a counted row stays at noValue instead of dividing by zero. When one
        // row of three lies beyond the frame the divisor is 2, so the missing row does not darken
        // the mean.
        if (counts[i] == 0)
            continue;
        result.values[i] = sums[i] / counts[i];
        const auto &codes = codeSums[i];
        // The three code sums share one divisor, so the largest sum is also the largest mean: 200,
        // 360 and 180 over two rows give 180. Indexing by readChannel relies on red, green and
        // blue being numbered 0, 1 and 2, the order linearRow stores them in.
        result.codes[i] = (oneChannel ? codes[readChannel] : std::max({codes[0], codes[1], codes[2]})) / counts[i];
    }
    // Luma, the maximum and the sum draw on all three channels, so a clipped pixel in any of them
    // marks the column.
    const bool anyChannel = how == LinearChannel::Sum || region.channel == Channel::Luma || region.channel == Channel::Max;
    for (const int i : profile::clippedInBand(rows, firstRow, frameHeight, region, anyChannel))
        result.clipped[static_cast<std::size_t>(i)] = true;
    return result;
}

} // namespace dunel::radiometry
