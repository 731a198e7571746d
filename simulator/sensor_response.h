#pragma once

namespace dunel::simulator {

struct Rgb {
    double red = 0, green = 0, blue = 0;
};

// The relative spectral sensitivity of a typical colour CMOS webcam sensor
// with its infrared-cut filter taken out, as in most home-built
// spectrometers. The shape follows the published quantum-efficiency curves
// of such sensors; the curves are smooth model functions, not a data sheet:
//
//   dye(nm; peak, sigma) = exp(-((nm - peak) / sigma)^2 / 2)
//   nir(nm) = 0.30 / (1 + exp((700 - nm) / 12)) * dye(nm; 780, 100)
//   blue  = 0.80 * dye(nm; 460, 38) + nir(nm)
//   green = 1.00 * dye(nm; 535, 40) + nir(nm)
//   red   = 0.90 * dye(nm; 605, 38) + nir(nm)
//
// Above about 700 nm the colour dyes pass infrared alike, so the three
// channels see it together (nir), falling with silicon's response towards
// 1000 nm. Zero outside 300 to 1100 nm.
Rgb sensorResponse(double nm);

} // namespace dunel::simulator
