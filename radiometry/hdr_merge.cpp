/*
 * Plans a series of exposures of one scene and merges the profiles taken at them into one linear
 * profile. The text of a bracket is parsed into a count and a ratio, from which the exposures to
 * set are worked out within the control's range. Profiles taken at them may first have their darks
 * subtracted, and are then averaged column by column on the scale of the first exposure given. The
 * weight of each sample comes from its code, so samples near black or near clipping count little
 * or nothing. Nothing is kept between calls, and bad input is thrown as RadiometryError.
 */
#include "radiometry/hdr_merge.h"

#include "radiometry/radiometry_error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dunel::radiometry {

Bracket parseBracket(std::string_view text)
{
    // sscanf needs a terminated string, which a string_view does not promise; the same copy is
    // quoted in the errors.
    const std::string whole(text);
    const auto fault = [&](const char *why) { return RadiometryError("bracket '" + whole + "': " + why); };
    const auto comma = text.find(',');
    if (comma == std::string_view::npos)
        throw fault("give N,RATIO, such as 4,4");
    int count = 0;
    double ratio = 0;
    char tail = 0;
    // The extra %c catches anything after the number: "4" converts one item and passes, "4x" or
    // "4.5" converts two and is refused.
    if (std::sscanf(whole.substr(0, comma).c_str(), "%d%c", &count, &tail) != 1)
        throw fault("the number of exposures is not a whole number");
    if (std::sscanf(whole.substr(comma + 1).c_str(), "%lf%c", &ratio, &tail) != 1 || !std::isfinite(ratio))
        throw fault("the ratio is not a number");
    // The message spells out the limit held in mostBracketExposures, as the one below does for
    // highestBracketRatio, so text and constant change together.
    if (count < 2 || count > mostBracketExposures)
        throw fault("takes 2 to 8 exposures");
    if (!(ratio > 1 && ratio <= highestBracketRatio))
        throw fault("the ratio must be above 1 and at most 16");
    return {count, ratio};
}

std::vector<std::int64_t> bracketExposures(const Bracket &bracket, std::int64_t base, std::int64_t lowest, std::int64_t highest)
{
    if (base < lowest || base > highest || base <= 0)
        throw RadiometryError("the exposure " + std::to_string(base) + " lies outside the control's "
                              + std::to_string(lowest) + " to " + std::to_string(highest));
    std::vector<std::int64_t> exposures;
    double exact = double(base);
    // exact is multiplied on unrounded, so rounding does not build up. Base 1 at ratio 1.5 with
    // count 4 runs 1, 1.5, 2.25, 3.375, which round to 1, 2, 2, 3 and come back as 1, 2, 3.
    for (int i = 0; i < bracket.count; ++i, exact *= bracket.ratio) {
        const auto value = std::clamp<std::int64_t>(std::llround(exact), lowest, highest);
        if (exposures.empty() || value > exposures.back())
            exposures.push_back(value);
    }
    return exposures;
}

double codeWeight(double code, double floorCode, double clipCode)
{
    // Written as a negation so that a NaN code weighs nothing. Past this test clipCode is above
    // floorCode, so half cannot be zero.
    if (!(code > floorCode && code < clipCode))
        return 0;
    const double half = (clipCode - floorCode) / 2;
    // With a floor of 25 and a clip of 250, half is 112.5: code 137.5 weighs 1 and code 70 weighs
    // 45 / 112.5 = 0.4.
    return std::min(code - floorCode, clipCode - code) / half;
}

double codeWeight(double code, const ToneCurve &curve, const MergeSettings &settings)
{
    return codeWeight(code, curve.encode(settings.floorSignal), settings.clipCode);
}

measure::Profile mergeExposures(const std::vector<ExposedProfile> &exposures, const ToneCurve &curve,
                                const MergeSettings &settings)
{
    if (exposures.empty())
        throw RadiometryError("no exposures to merge");
    const std::size_t columns = exposures.front().linear.size();
    for (const ExposedProfile &e : exposures) {
        if (e.linear.size() != columns || (!e.clipped.empty() && e.clipped.size() != columns)
            || (!e.codes.empty() && e.codes.size() != columns))
            throw RadiometryError("the bracket's profiles differ in size");
        if (!(e.exposure > 0 && std::isfinite(e.exposure)))
            throw RadiometryError("an exposure of the bracket is not positive");
    }
    const double first = exposures.front().exposure;
    // The exposures need not come sorted: the first sets the scale of the result, and the longest
    // is looked up for the dark columns.
    const auto longest = std::max_element(exposures.begin(), exposures.end(),
                                          [](const auto &a, const auto &b) { return a.exposure < b.exposure; });
    const auto codeOf = [&](const ExposedProfile &e, std::size_t i) {
        return e.codes.empty() ? curve.encode(e.linear[i]) : e.codes[i];
    };
    const double floorCode = curve.encode(settings.floorSignal);
    measure::Profile merged(columns, measure::noValue);
    for (std::size_t i = 0; i < columns; ++i) {
        double sum = 0, weights = 0;
        for (const ExposedProfile &e : exposures) {
            const double linear = e.linear[i];
            if (!measure::hasValue(linear) || (!e.clipped.empty() && e.clipped[i]))
                continue;
            const double relative = e.exposure / first;
            // Exposures 20 and 80 have relative 1 and 4. Linear values 0.1 and 0.42 scale to 0.1
            // and 0.105, and with equal code weights merge to (0.1 + 4 × 0.105) / 5 = 0.104.
            const double w = codeWeight(codeOf(e, i), floorCode, settings.clipCode) * relative;
            sum += w * linear / relative;
            weights += w;
        }
        if (weights > 0) {
            merged[i] = sum / weights;
            continue;
        }
        // Reached when no sample had weight. A clipped, missing or too bright longest sample
        // leaves the column at noValue, so it cannot pass for a dark one.
        const double darkest = longest->linear[i];
        const bool clipped = !longest->clipped.empty() && longest->clipped[i];
        if (measure::hasValue(darkest) && !clipped && codeOf(*longest, i) <= floorCode)
            merged[i] = darkest * first / longest->exposure;
    }
    return merged;
}

std::vector<ExposedProfile> darkAtEachExposure(std::vector<ExposedProfile> exposures,
                                               const std::vector<ExposedProfile> &darks)
{
    // Only linear changes. The codes stay as read, so a later merge still weighs a sample by where
    // it lay in the camera's range.
    for (ExposedProfile &e : exposures) {
        measure::Profile dark(e.linear.size(), 0);
        int found = 0;
        for (const ExposedProfile &d : darks) {
            // Exposures are matched exactly, so a dark must carry the very number its profile
            // does.
            if (d.exposure != e.exposure)
                continue;
            if (d.linear.size() != e.linear.size())
                throw RadiometryError("the dark profile has another number of columns");
            for (std::size_t i = 0; i < dark.size(); ++i)
                dark[i] += d.linear[i];
            ++found;
        }
        if (found == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "no dark taken at exposure %g", e.exposure);
            throw RadiometryError(text);
        }
        for (std::size_t i = 0; i < dark.size(); ++i)
            e.linear[i] -= dark[i] / found;
    }
    return exposures;
}

} // namespace dunel::radiometry
