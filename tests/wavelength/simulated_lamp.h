#pragma once

#include "measure/profile.h"
#include "simulator/simulator_settings.h"

#include <QString>

namespace dunel::wavelength::test {

// A lamp in front of the simulated spectrometer, read as the calibration
// reads it: one frame, a band of 8 rows in the slit image's middle, the
// maximum of the three channels, every column.
struct SimulatedView {
    QString lamp = QStringLiteral("cfl");
    int width = 1920;
    simulator::Optics optics;
    simulator::CameraModel camera;
};

measure::Profile simulatedProfile(const SimulatedView &view);

} // namespace dunel::wavelength::test
