/*
 * Takes the linear profiles of one measurement through dark subtraction, averaging or merging, and
 * the instrument's response, in that order. Unusable frames or darks throw, whereas a response
 * that cannot be applied leaves the linear result in place with a note, so the measurement is not
 * lost.
 */
#include "radiometry/radiometric_chain.h"

#include "radiometry/radiometry_error.h"

#include <algorithm>

namespace dunel::radiometry {
namespace {

bool oneExposure(const std::vector<ExposedProfile> &frames)
{
    return std::all_of(frames.begin(), frames.end(),
                       [&](const ExposedProfile &f) { return f.exposure == frames.front().exposure; });
}

// Needs at least one frame. Each column is averaged over the frames that have a value there: 0.2,
// none and 0.4 give 0.3, and a column empty in all of them gives noValue.
measure::Profile averaged(const std::vector<ExposedProfile> &frames)
{
    const std::size_t columns = frames.front().linear.size();
    measure::Profile sum(columns, 0);
    std::vector<int> counts(columns, 0);
    for (const ExposedProfile &f : frames) {
        if (f.linear.size() != columns)
            throw RadiometryError("the frames' profiles differ in size");
        for (std::size_t i = 0; i < columns; ++i)
            if (measure::hasValue(f.linear[i])) {
                sum[i] += f.linear[i];
                ++counts[i];
            }
    }
    for (std::size_t i = 0; i < columns; ++i)
        sum[i] = counts[i] > 0 ? sum[i] / counts[i] : measure::noValue;
    return sum;
}

} // namespace

std::string unitsName(Units units)
{
    switch (units) {
    case Units::Counts:
        return "counts";
    case Units::Linear:
        return "linear";
    case Units::RelativeIrradiance:
        return "relative irradiance";
    }
    return "counts";
}

ChainResult runChain(const ChainInput &input)
{
    if (input.frames.empty())
        throw RadiometryError("no frames to measure");
    ChainResult result;
    std::vector<ExposedProfile> darkened;
    if (!input.darks.empty())
        darkened = darkAtEachExposure(input.frames, input.darks);
    const std::vector<ExposedProfile> &frames = input.darks.empty() ? input.frames : darkened;
    // Exposures are compared exactly, so the slightest difference selects the merge. The curve and
    // merge settings play no part in a plain average.
    result.values = oneExposure(frames) ? averaged(frames) : mergeExposures(frames, input.curve, input.merge);
    if (!input.response)
        return result;
    if (input.wavelengthsNm.size() != result.values.size()) {
        result.note = "response not applied: the profile has no wavelength axis (calibrate first)";
        return result;
    }
    // values and units change only once applyResponse has returned, so after a RadiometryError
    // they still describe the linear signal.
    try {
        result.values = applyResponse(*input.response, input.wavelengthsNm, result.values);
        result.units = Units::RelativeIrradiance;
    } catch (const RadiometryError &e) {
        result.note = std::string("response not applied: ") + e.what();
    }
    return result;
}

} // namespace dunel::radiometry
