#pragma once

#include "simulator/lamp_spectrum.h"
#include "simulator/tone_curve.h"

#include <QString>

#include <optional>

#include <cstdint>

namespace dunel::simulator {

// Where the spectrum falls on the sensor. Columns and rows are those of the
// delivered frame, a pixel's centre at its whole index.
struct Optics {
    // Wavelength at column x: start + step * x + quad * x^2 (nm).
    double start = 380;
    double step = 0.625;
    double quad = 0;
    // The slit image's centre row at column x is row + tilt * x; it is
    // height rows high, with its edges shared by the rows they cross.
    double row = 120;
    double height = 40;
    double tilt = 0;
    // Gaussian blur along the columns, full width at half maximum (0: none).
    double fwhm = 2;
    // Scattered light: each channel gets this fraction of its own mean over
    // the columns added to every column of the slit image.
    double stray = 0.005;
};

// The camera behind the optics, apart from its controls.
struct CameraModel {
    ToneCurve tone;
    // Scales the shot and read noise; 0 gives noiseless frames.
    double noise = 1;
    // With the same seed, frame n is the same picture every run.
    std::uint32_t seed = 1;
};

struct SimulatorSettings {
    QString lampName;
    LampSpectrum lamp;
    Optics optics;
    CameraModel camera;
};

// The widest frame every setting must serve: the dispersion must keep its
// direction over this many columns for the settings to be taken at all.
inline constexpr int widestFrame = 1920;
// The 4K frame's width, offered only to settings whose dispersion keeps its
// direction over it as well.
inline constexpr int width4k = 3840;

// Why the optics cannot be drawn over a frame `columns` wide: the
// wavelength turns back within it (a quadratic term against the step).
// Nothing when it keeps running one way.
std::optional<QString> dispersionFault(const Optics &optics, int columns);

// Reads "LAMP[,KEY=VALUE...]", what follows "spectrum:". Throws
// SettingsError in one line naming the lamp, key or value at fault.
SimulatorSettings parseSimulatorSettings(const QString &text);

// The lamps, and the keys with their units, ranges and defaults, as a
// paragraph of the --help texts.
QString simulatorHelp();

} // namespace dunel::simulator
