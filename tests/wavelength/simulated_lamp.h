#pragma once

#include "measure/profile.h"
#include "simulator/simulator_settings.h"

#include <QString>

#include <cstdint>

namespace dunel::wavelength::test {

// A lamp in front of the simulated spectrometer, read as the calibration
// reads it: one frame, a band of 8 rows in the slit image's middle, the
// maximum of the three channels, every column.
struct SimulatedView {
    QString lamp = QStringLiteral("cfl");
    int width = 1920;
    simulator::Optics optics;
    simulator::CameraModel camera;
    // Real lamps do not keep to a line table's intensities: each line's
    // power times a factor log-uniform in [1/lineScatter, lineScatter],
    // drawn from scatterSeed (1: the table's own intensities).
    double lineScatter = 1;
    std::uint32_t scatterSeed = 1;
};

measure::Profile simulatedProfile(const SimulatedView &view);

} // namespace dunel::wavelength::test
