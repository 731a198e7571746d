#pragma once

// A tone curve measured on a steady scene: the exposure stepped over a
// range, the code of one place of the picture read at each step. The light
// on the sensor is proportional to the exposure, so the code against the
// exposure is the tone curve up to the scale of the exposure axis.
//
//   std::vector<SweepPoint> sweep = ...;            // exposure, mean code, clipped
//   const ToneCurve curve = fitMeasuredToneCurve(sweep);
//   const Linearity l = linearityOf(sweep, curve);  // how straight it makes the sweep

#include "radiometry/tone_curve.h"
#include "sampling/profile_sampling.h"

#include <QImage>

#include <vector>

namespace dunel::radiometry {

struct SweepPoint {
    double exposure = 0;
    // The place's code: sweepCode() of its pixels over rows and frames.
    double code = 0;
    // A pixel of it was at the top code: its mean is not the curve's.
    bool clipped = false;
};

// The median of the pixels' codes, interpolated within the middle code's
// step (the median of grouped data), so it resolves fractions of a code.
// Not the mean: noise through a curved tone curve shifts the mean of the
// codes off the curve (far near black, where sRGB is steep), but any
// monotone curve keeps the median of symmetric noise where it was.
// NaN for no samples.
double sweepCode(std::vector<double> codes);

// Where a sweep reads: the region's brightest column below the top code in
// a frame at the exposure the user set (a well exposed picture), and the
// channel brightest there (the region's own if it is red, green or blue),
// so the sweep spans the most codes.
struct SweepPlace {
    int column = 0;
    profile::Channel channel = profile::Channel::Red;
};
SweepPlace chooseSweepPlace(const QImage &frame, const profile::ProfileRegion &region);

// One step of the sweep: sweepCode() of the place's pixels over the band's
// rows in every frame; clipped when any of them is at 255.
SweepPoint sweepPoint(const std::vector<QImage> &frames, double exposure, const profile::ProfileRegion &region,
                      const SweepPlace &place);

// A monotone curve through the sweep: the codes made non-decreasing in
// exposure by isotonic regression (pool-adjacent-violators), the pooled
// points as knots, the signal scaled so that code 255 is full scale (1),
// extrapolated along the top knots' slope and never beyond the first
// clipped exposure. Throws RadiometryError for a sweep with fewer than
// four unclipped points at distinct exposures, an exposure that is not
// positive, or codes that never rise.
ToneCurve fitMeasuredToneCurve(const std::vector<SweepPoint> &sweep);

// How proportional to the exposure the sweep becomes through curve: the
// linearised values against the best line through zero, as fractions of
// that line (unclipped points above code 2 only).
struct Linearity {
    double rmsDeviation = 0;
    double worstDeviation = 0;
    int points = 0;
};
Linearity linearityOf(const std::vector<SweepPoint> &sweep, const ToneCurve &curve);

} // namespace dunel::radiometry
