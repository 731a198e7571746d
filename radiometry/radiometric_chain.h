#pragma once

// The whole radiometric chain on one measurement: linear profiles (one per
// frame), the dark at their exposure taken off each, averaged, or merged
// when they were taken at several exposures; the instrument's response
// divided out, giving the relative spectral irradiance.
//
//   ChainInput in{frames, curve, {}, darks, &response, wavelengths};
//   const ChainResult r = runChain(in);     // r.values, r.units, r.note

#include "measure/profile.h"
#include "radiometry/hdr_merge.h"
#include "radiometry/instrument_response.h"
#include "radiometry/tone_curve.h"

#include <string>
#include <vector>

namespace dunel::radiometry {

enum class Units {
    Counts,             // the camera's codes as they are
    Linear,             // linear signal, a fraction of full scale at the first exposure
    RelativeIrradiance, // a.u., normalised to a maximum of 1
};
// "counts", "linear", "relative irradiance".
std::string unitsName(Units units);

struct ChainInput {
    // Linear profiles (sampleLinear), all of one size; at one exposure they
    // are averaged, at several merged (mergeExposures).
    std::vector<ExposedProfile> frames;
    ToneCurve curve;
    MergeSettings merge;
    // Linear profiles of dark frames (lamp off) at the frames' exposures,
    // any number at each; empty for none.
    std::vector<ExposedProfile> darks;
    // Divided out when given; wavelengthsNm then gives the axis of the
    // profile's columns.
    const InstrumentResponse *response = nullptr;
    std::vector<double> wavelengthsNm;
};

struct ChainResult {
    measure::Profile values;
    Units units = Units::Linear;
    // What the chain could not do, for the metadata ("" when all went).
    std::string note;
};

// Throws RadiometryError for no frames, sizes that differ or an exposure
// without its dark; a response that does not fit the axis is not applied,
// and note says why.
ChainResult runChain(const ChainInput &input);

} // namespace dunel::radiometry
