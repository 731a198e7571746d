#pragma once

// Exposure bracketing: profiles of one scene at several exposures merged,
// column by column, into one linear profile whose range exceeds what a
// single 8-bit exposure holds.
//
//   const Bracket b = parseBracket("4,4");                 // 4 exposures at x4
//   bracketExposures(b, 20, 1, 10000)                      // 20, 80, 320, 1280
//   mergeExposures({{20, p20}, {80, p80}, ...}, curve)     // linear at exposure 20

#include "measure/profile.h"
#include "radiometry/tone_curve.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dunel::radiometry {

struct Bracket {
    int count = 4;
    double ratio = 4;
    friend bool operator==(const Bracket &, const Bracket &) = default;
};

inline constexpr int mostBracketExposures = 8;
inline constexpr double highestBracketRatio = 16;

// "N,RATIO": 2 to 8 exposures, each RATIO (above 1, up to 16) times the one
// before. Throws RadiometryError naming what is wrong.
Bracket parseBracket(std::string_view text);

// base, base·ratio, base·ratio², ... as the control takes them (whole
// numbers within lowest to highest); a step that the control's range or
// rounding makes equal to the one before is left out, so fewer may come
// back. Throws RadiometryError for a base outside the range.
std::vector<std::int64_t> bracketExposures(const Bracket &bracket, std::int64_t base, std::int64_t lowest, std::int64_t highest);

// One exposure's profile: linear signal (fraction of full scale) per
// column, the mean codes it was read from (LinearProfile::codes; empty:
// the linear values encoded again) and where a pixel read for it was
// clipped (empty: none known).
struct ExposedProfile {
    double exposure = 0;
    measure::Profile linear;
    measure::Profile codes;
    std::vector<bool> clipped;
};

// Where a sample is trusted. Below floorSignal (linear, a fraction of full
// scale) the read noise, the 8-bit steps and the noise a camera cuts off at
// black bias it; at clipCode and above the pixel may have been cut off at
// the top. The floor is linear because a tone curve stretches the codes
// near black (sRGB gives 1 % of full scale code 25).
struct MergeSettings {
    double floorSignal = 0.01;
    double clipCode = 250;
};

// The weight of a sample by its code: a triangle over the floor's code to
// clipCode (the middle of the range weighs most), zero outside it.
double codeWeight(double code, const ToneCurve &curve, const MergeSettings &settings);
// The same with the floor's code worked out once (curve.encode(floorSignal)).
double codeWeight(double code, double floorCode, double clipCode);

// Per column: the mean of each exposure's linear value scaled to the first
// exposure (value × first / exposure), weighted by codeWeight of the
// sample's code times its exposure (a longer exposure collected more light
// and carries less shot noise, relatively). Clipped samples weigh nothing.
// A column no sample is trusted in takes the longest exposure's value when
// even that one is below the floor (dark, measured as such), and has no
// value (NaN) when it was too bright everywhere. Throws RadiometryError for
// no profiles, sizes that differ or an exposure that is not positive.
//
// The dark belongs off each exposure's linear values before they are
// merged (darkAtEachExposure): a camera's black level and the bias of its
// noise near black do not grow with the exposure, so divided by it they
// would weigh differently in every column's mixture of exposures.
measure::Profile mergeExposures(const std::vector<ExposedProfile> &exposures, const ToneCurve &curve,
                                const MergeSettings &settings = {});

// Each profile's linear values less the dark taken at its exposure (the
// mean of the darks at that exposure). Throws RadiometryError for an
// exposure without a dark or sizes that differ.
std::vector<ExposedProfile> darkAtEachExposure(std::vector<ExposedProfile> exposures,
                                               const std::vector<ExposedProfile> &darks);

} // namespace dunel::radiometry
