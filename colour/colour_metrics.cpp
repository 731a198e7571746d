/*
 * Gathers a source's metrics in one pass: the peak from the raw spectrum, then tristimulus values,
 * the chromaticities and dominant wavelength derived from them, and last the colour temperature
 * and the rendering index that depends on it. A step that cannot go on adds a note and returns
 * what is filled so far, so callers must test each optional. A missing peak or dominant wavelength
 * only adds a note and does not stop the later steps.
 */
#include "colour/colour_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace dunel::colour {

namespace {

void addTemperatureAndRendering(const spectrum::Spectrum &spectrum, ColourMetrics &m)
{
    if (!spectrum.covers(requiredFirstNm + reachSlackNm, requiredLastNm - reachSlackNm)) {
        m.notes.push_back("the spectrum covers " + withDecimals(spectrum.firstNm(), 1) + "–"
                          + withDecimals(spectrum.lastNm(), 1) + " nm, not all of 400–700 nm, so there is no colour temperature and no colour "
                            "rendering index");
        return;
    }
    // Dereferences m.xyz unchecked, so the caller must have set it first.
    m.cct = correlatedColourTemperature(uv1960(*m.xyz));
    if (!m.cct) {
        m.notes.push_back("the chromaticity is nearest the Planckian locus outside 1000–25000 K, so there is no "
                          "colour temperature and no colour rendering index");
        return;
    }
    try {
        // The temperature search accepts results up to 0.5 K beyond its limits, which
        // colourRendering would refuse: 25000.3 K is passed on as 25000.
        m.rendering = colourRendering(spectrum, std::clamp(m.cct->kelvin, lowestCctK, highestCctK));
    } catch (const std::domain_error &refused) {
        // A spectrum with negative stretches (a dark subtracted from noise)
        // can leave a test colour sample with no chromaticity.
        m.notes.push_back(std::string("no colour rendering index: ") + refused.what());
        return;
    }
    if (m.rendering->chromaticityDistance > 5.4e-3)
        m.notes.push_back("the source lies " + withDecimals(m.rendering->chromaticityDistance, 4)
                          + " from its reference illuminant in CIE 1960 uv, more than the 0.0054 CIE 13.3 "
                            "allows for a meaningful colour rendering index");
}

} // namespace

ColourMetrics colourMetrics(const spectrum::Spectrum &spectrum)
{
    ColourMetrics m;
    if (spectrum.empty()) {
        m.notes.push_back("the spectrum has no points");
        return m;
    }
    // Must come after the empty check, because strongestPeak reads the largest value without
    // testing that there is one.
    m.peak = strongestPeak(spectrum);
    if (!m.peak)
        m.notes.push_back("no value is above zero, so there is no peak");
    if (spectrum.lastNm() <= visibleFirstNm || spectrum.firstNm() >= visibleLastNm) {
        m.notes.push_back("the spectrum lies wholly outside 380–780 nm, so it has no colour");
        return m;
    }
    const SummationGrid grid = summationGrid(spectrum);
    m.extrapolated = grid.extrapolated;
    if (m.extrapolated)
        m.notes.push_back("380–780 nm was completed with the nearest measured values");

    const Tristimulus xyz = integrate(spectrum, grid, spectrum::cie1931Observer());
    const Tristimulus xyz10 = integrate(spectrum, grid, spectrum::cie1964Observer());
    // The negated tests also catch a NaN luminance. Y is the divisor below, so it has to be
    // positive for both observers.
    if (!(xyz.Y > 0) || !(xyz10.Y > 0) || xyz.X < 0 || xyz.Z < 0) {
        m.notes.push_back("the spectrum gives no positive luminance, so it has no colour");
        return m;
    }
    if (xyz10.X < 0 || xyz10.Z < 0) {
        m.notes.push_back("the spectrum gives negative tristimulus values, so it has no colour");
        return m;
    }
    // One factor scales all three values, so the chromaticities keep their ratios: X = 30, Y = 20
    // becomes X = 150, Y = 100.
    m.xyz = Tristimulus{100 * xyz.X / xyz.Y, 100, 100 * xyz.Z / xyz.Y};
    m.xyz10 = Tristimulus{100 * xyz10.X / xyz10.Y, 100, 100 * xyz10.Z / xyz10.Y};
    m.xy = chromaticity(*m.xyz);
    m.xy10 = chromaticity(*m.xyz10);
    m.uvPrime = uvPrime(*m.xyz);
    m.dominant = dominantWavelength(*m.xy);
    if (!m.dominant)
        m.notes.push_back("the chromaticity is the white point's, so there is no dominant wavelength");
    addTemperatureAndRendering(spectrum, m);
    return m;
}

std::string withDecimals(double value, int decimals)
{
    // snprintf stops at the buffer's size, so a huge value is cut to 63 characters rather than
    // written past the end.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace dunel::colour
