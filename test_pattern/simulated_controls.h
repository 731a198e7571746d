#pragma once

#include "controls/control_device.h"
#include "test_pattern/simulated_spectrometer.h"

namespace dunel::capture {

// The simulated spectrometer's controls in V4L2's own terms (ids, classes,
// names, the auto exposure menu), so the Source dialog, --control and the
// profile window's automatics action treat it as a webcam:
//   Auto Exposure            menu: 1 Manual Mode, 3 Aperture Priority Mode
//   Exposure Time, Absolute  1 to 10000 (100 µs); inactive while automatic,
//                            when it reads the time the automatic picked
//   Gain                     100 to 1600 (percent)
// Writes apply from the next frame on.
class SimulatedControls : public ControlDevice {
public:
    explicit SimulatedControls(SimulatedSpectrometer &spectrometer);

    std::vector<ControlInfo> controls() override;
    std::vector<MenuEntry> menu(std::uint32_t id) override;
    std::int64_t value(std::uint32_t id) override;
    void setValue(std::uint32_t id, std::int64_t value) override;

private:
    SimulatedSpectrometer &spectrometer_;
};

} // namespace dunel::capture
