#pragma once

// The unit the profile window measures in: the camera's codes, the linear
// signal behind them (the tone curve undone pixel by pixel), or the light's
// relative spectral irradiance (the linear signal, less the dark, divided
// by the instrument's response).
//
//   UnitsChoice u{radiometry::Units::Linear, radiometry::parseToneCurve("srgb"), {}};
//   sampleInUnits(frame, region, u)             // fractions of full scale
//   irradianceOf(*u.response, keys, result)     // max 1, NaN where no value

#include "measure/profile.h"
#include "radiometry/instrument_response.h"
#include "radiometry/radiometric_chain.h"
#include "radiometry/tone_curve.h"
#include "sampling/profile_sampling.h"
#include "spectrum/spectrum.h"

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace dunel::profile_window {

struct UnitsChoice {
    radiometry::Units units = radiometry::Units::Counts;
    // Undoes the camera's encoding for linear and irradiance.
    radiometry::ToneCurve curve{radiometry::ToneCurve::Kind::Srgb, 2.2, {}, {}};
    // Irradiance only: the response that applies to the instrument now.
    std::optional<radiometry::InstrumentResponse> response;

    friend bool operator==(const UnitsChoice &, const UnitsChoice &) = default;
};

// The Radiometry box's choices as the window keeps them between runs.
// units is the one wanted, shown again once it can be (irradiance after
// the first frame of a calibrated instrument with a response).
struct RadiometryChoices {
    radiometry::Units units = radiometry::Units::Counts;
    int curve = 0; // sRGB, linear, power, measured
    double gamma = 2.2;
    bool hdr = false;
    int hdrCount = 4;
    double hdrRatio = 4;
    QString lamp = QStringLiteral("blackbody:2856");
    int responseFrames = 20;

    friend bool operator==(const RadiometryChoices &, const RadiometryChoices &) = default;
};

// A response being measured: the lamp, and the sum of the linear,
// dark-subtracted profiles of the frames so far.
struct ResponseFrames {
    spectrum::Spectrum lamp;
    QString lampName;
    int wanted = 0;
    int collected = 0;
    measure::Profile sum;
};

// The region's channel of one frame: codes for counts, else each pixel
// made linear before the band's rows are averaged (what the chain reads).
measure::Profile sampleInUnits(const QImage &frame, const profile::ProfileRegion &region, const UnitsChoice &units);
// The same from a band of the frame: `rows` holds the frame's rows from
// firstRow on, at least profile::rowsRead(region, frameHeight).
measure::Profile sampleInUnits(const QImage &rows, int firstRow, int frameHeight, const profile::ProfileRegion &region,
                               const UnitsChoice &units);

// A linear, dark-subtracted result divided by the response, on the keys the
// plot uses (wavelengths, rising or falling across the sensor): normalised
// to a maximum of 1, NaN where the response or the signal has no value.
// Throws radiometry::RadiometryError when the response has no value on
// these wavelengths.
measure::Profile irradianceOf(const radiometry::InstrumentResponse &response, const std::vector<double> &keys,
                              const measure::Profile &result);

// The value axis's name: "Signal (counts)", "Signal (linear, fraction of
// full scale)", "Relative irradiance (a.u.)".
QString unitsAxisLabel(radiometry::Units units);

} // namespace dunel::profile_window
