#pragma once

// A tone-curve measurement on a steady scene: the exposure stepped over
// the control's range, the code of one place of the picture read at each
// step, a monotone curve fitted through them.
//
//   const auto swept = sweepToneCurve(session, *controls, region, 41, 8);
//   if (const auto *m = std::get_if<MeasuredToneCurve>(&swept)) store(m->curve);

#include "acquisition/exposure_acquisition.h"
#include "radiometry/measured_tone_curve.h"
#include "sampling/profile_sampling.h"

#include <QString>

#include <variant>
#include <vector>

namespace dunel::acquisition {

struct MeasuredToneCurve {
    std::vector<radiometry::SweepPoint> sweep;
    radiometry::SweepPlace place;
    radiometry::ToneCurve curve;
    // How proportional to the exposure the sweep becomes through the curve.
    radiometry::Linearity linearity;
};

// The place is chosen on a frame at the exposure the camera has now (the
// region's brightest column below the top code); then steps exposures over
// the control's whole range, framesEach frames at each, up to the second
// step at which the place clips; the camera's own exposure written back
// afterwards. A string says why not: no exposure
// control, a camera that stopped, a sweep the fit cannot use.
std::variant<MeasuredToneCurve, QString> sweepToneCurve(capture::CaptureSession &session,
                                                        capture::ControlDevice &controls,
                                                        const profile::ProfileRegion &region, int steps, int framesEach);

} // namespace dunel::acquisition
