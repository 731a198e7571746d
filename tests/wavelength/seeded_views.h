#pragma once

// Seeded views of the simulated spectrometer for the automatic
// calibration's tests, and how far a proposal is from the truth.

#include "simulated_lamp.h"

#include "wavelength/auto_calibration.h"

#include <QString>

#include <random>

namespace dunel::wavelength::test {

// Uniform in [low, high) from the generator's raw output, the same on
// every standard library.
double uniform(std::mt19937 &random, double low, double high);

// The lamp's lines span [first, last] nm; the view is centred somewhere in
// their middle, at a dispersion of 0.2 to 1.5 nm per column (log-uniform)
// either way, with or without a curvature of up to a tenth of the linear
// term over the frame, at a random noise, blur and tone curve.
SimulatedView randomView(std::mt19937 &random, const QString &lamp, double first, double last);

QString describe(const SimulatedView &view);

// The largest error of the proposal between its first and last matched
// line, on a fine grid.
double worstError(const CalibrationProposal &proposal, const simulator::Optics &truth);

} // namespace dunel::wavelength::test
