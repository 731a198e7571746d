#pragma once

// A profile in linear signal: every pixel's code is made linear through the
// tone curve before the band's rows are averaged, because the mean of
// gamma-encoded codes is not the code of the mean light.
//
//   const LinearProfile p = sampleLinear(frame, region, curve, LinearChannel::Sum);
//   p.values[i]     // fraction of full scale, NaN beyond the frame
//   p.codes[i]      // the mean code, p.clipped[i] a pixel at the top code

#include "measure/profile.h"
#include "radiometry/tone_curve.h"
#include "sampling/profile_sampling.h"

#include <QImage>

#include <array>
#include <vector>

namespace dunel::radiometry {

// The region's channel made linear (red, green, blue; luma and the maximum
// of the linear three), or the sum of the three linear channels: the
// widest panchromatic response a colour sensor has, for spectra.
enum class LinearChannel { OfRegion, Sum };

struct LinearProfile {
    measure::Profile values;
    // The band's mean code of the channel read (of the brightest of the
    // three for luma, the maximum and the sum): where on the tone curve the
    // column sits, for weighting it in a bracket.
    measure::Profile codes;
    std::vector<bool> clipped;
};

LinearProfile sampleLinear(const QImage &frame, const profile::ProfileRegion &region, const ToneCurve &curve,
                           LinearChannel channel = LinearChannel::OfRegion);
// The same from a band of the frame: `rows` holds the frame's rows from
// firstRow on, at least profile::rowsRead(region, frameHeight).
LinearProfile sampleLinear(const QImage &rows, int firstRow, int frameHeight, const profile::ProfileRegion &region,
                           const ToneCurve &curve, LinearChannel channel = LinearChannel::OfRegion);

// Codes (one sample per column) made linear; NaN stays NaN. The table
// (linearisationTable of the same curve) serves the whole codes.
measure::Profile lineariseCodes(const measure::Profile &codes, const ToneCurve &curve);
measure::Profile lineariseCodes(const measure::Profile &codes, const ToneCurve &curve,
                                const std::array<float, 256> &table);

} // namespace dunel::radiometry
