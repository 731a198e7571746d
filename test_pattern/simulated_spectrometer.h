#pragma once

#include "handles/gst_ptr.h"
#include "simulator/exposure_controls.h"
#include "simulator/simulator_settings.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace dunel::capture {

// One way the simulated spectrometer delivers frames.
struct SimulatedFormat {
    enum class Pixels { Bgrx, Yuy2, Jpeg };
    Pixels pixels = Pixels::Bgrx;
    int width = 640;
    int height = 480;
    int fps = 30;
};

// BGRx, YUY2 and JPEG, each at 640x480, 1280x720 and 1920x1080 and 60, 30
// and 15 frames per second, and at 3840x2160 and 30 when the optics'
// dispersion keeps its direction over that width; the default (640x480 BGRx
// at 30) first.
std::vector<SimulatedFormat> simulatedFormats(const simulator::Optics &optics);
// What keeps formats of these optics out of simulatedFormats(), in words;
// empty when none is.
QString formatsWithheld(const simulator::Optics &optics);

// The simulated spectrometer of a capture session: its settings, fixed when
// it is made, and its exposure controls, which outlive every stream (a
// format change keeps them, as a camera's controls are kept). Streams are
// appsrc elements that render their frames on their own streaming thread at
// the format's rate: the column profile once per stream, the frame
// renderer again whenever the controls change, each frame from those.
class SimulatedSpectrometer {
public:
    explicit SimulatedSpectrometer(simulator::SimulatorSettings settings);

    static QString deviceName() { return QStringLiteral("Simulated spectrometer"); }

    const simulator::SimulatorSettings &settings() const { return settings_; }

    simulator::ExposureControls controls() const;
    void setControls(const simulator::ExposureControls &controls);

    // A live source element delivering format; keeps this object alive as
    // long as the element lives.
    GstElementPtr makeSource(const SimulatedFormat &format);

private:
    struct Shared {
        mutable std::mutex lock;
        simulator::ExposureControls controls;
        std::uint64_t generation = 0;
    };
    class Stream;

    simulator::SimulatorSettings settings_;
    std::shared_ptr<Shared> shared_;
};

} // namespace dunel::capture
