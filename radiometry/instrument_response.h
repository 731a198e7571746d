#pragma once

// The instrument's relative spectral response: what the calibrated,
// linear, dark-subtracted profile of a lamp of known spectrum shows, divided
// by that spectrum, smoothed. Applied to another profile on the same axis it
// gives the light's relative spectral irradiance.
//
//   const InstrumentResponse r = measureResponse(wavelengths, linearMinusDark, lamp, "blackbody:2856", 20);
//   const auto irradiance = applyResponse(r, wavelengths, signal);   // max 1, NaN where no value

#include "measure/profile.h"
#include "spectrum/spectrum.h"

#include <string>
#include <vector>

namespace dunel::radiometry {

struct ResponseSettings {
    // Below this fraction of its maximum the response is too weak to divide
    // by: the ends of the sensor's range give no value there.
    double threshold = 0.02;
    // A running median this wide takes out narrow features (a lamp's own
    // lines, a hot column), then a Gaussian of this full width at half
    // maximum takes out the noise; both in nm. The response of a camera
    // behind a grating changes over tens of nm, so neither bends it.
    double medianWidthNm = 12;
    double smoothingFwhmNm = 6;

    friend bool operator==(const ResponseSettings &, const ResponseSettings &) = default;
};

struct InstrumentResponse {
    // The calibrated axis it was measured on (strictly increasing nm) and
    // the response there, normalised to a maximum of 1; NaN where it is
    // below the threshold or was not measured.
    std::vector<double> wavelengthsNm;
    std::vector<double> values;
    // What it was made from: the lamp as named ("blackbody:2856", "a",
    // a file's path) and the frames averaged.
    std::string lamp;
    int frames = 0;
    ResponseSettings settings;

    friend bool operator==(const InstrumentResponse &, const InstrumentResponse &) = default;
};

// measured: linear, dark-subtracted, averaged signal per column of
// wavelengthsNm (NaN where there is none); lamp: the lamp's spectral power
// (any scale), which must cover the axis where the signal is. Throws
// RadiometryError for an axis that does not increase, sizes that differ, a
// lamp that does not cover the measured range or is not positive there, or
// a signal with nothing above zero.
InstrumentResponse measureResponse(const std::vector<double> &wavelengthsNm, const measure::Profile &measured,
                                   const spectrum::Spectrum &lamp, const std::string &lampName, int frames,
                                   const ResponseSettings &settings = {});

// The response at each of wavelengthsNm, linear between its points; NaN
// beyond its axis and next to a point without a value.
measure::Profile responseAt(const InstrumentResponse &response, const std::vector<double> &wavelengthsNm);

// signal / response, normalised to a maximum of 1 over the columns with a
// value; NaN where the response has no value or the signal none. Throws
// RadiometryError for sizes that differ or a response with no value at all
// on the axis (the reason to show).
measure::Profile applyResponse(const InstrumentResponse &response, const std::vector<double> &wavelengthsNm,
                               const measure::Profile &signal);

// The reason a stored response cannot serve a profile on this axis (another
// calibration or no overlap), or "" when it can.
std::string responseMismatch(const InstrumentResponse &response, const std::vector<double> &wavelengthsNm);

} // namespace dunel::radiometry
