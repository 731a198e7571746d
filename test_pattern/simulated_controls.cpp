/*
 * Translates between V4L2 control ids and the exposure state that a SimulatedSpectrometer shares
 * with its streams. No control state is held here: reads work on a copy taken from the
 * spectrometer, and a write changes one field of such a copy and hands the whole back. The
 * spectrometer is held by reference, so it must outlive this object.
 */
#include "test_pattern/simulated_controls.h"

#include "device/capture_error.h"

#include <linux/videodev2.h>

#include <string>

namespace dunel::capture {
namespace {

using simulator::ExposureControls;

// Never returns, so a caller's assignment after the check is reached only with a valid value. A
// gain of 50, below the minimum of 100, gives "Gain: 50 is out of range."
[[noreturn]] void refuse(const char *name, std::int64_t value)
{
    throw CaptureError(std::string(name) + ": " + std::to_string(value) + " is out of range.");
}

} // namespace

SimulatedControls::SimulatedControls(SimulatedSpectrometer &spectrometer)
    : spectrometer_(spectrometer)
{
}

std::vector<ControlInfo> SimulatedControls::controls()
{
    const ExposureControls now = spectrometer_.controls();
    const QString cameraClass = QStringLiteral("Camera Controls");
    ControlInfo automatic;
    automatic.id = V4L2_CID_EXPOSURE_AUTO;
    automatic.type = ControlType::Menu;
    automatic.name = QStringLiteral("Auto Exposure");
    automatic.controlClass = V4L2_CTRL_CLASS_CAMERA;
    automatic.className = cameraClass;
    automatic.minimum = V4L2_EXPOSURE_MANUAL;
    automatic.maximum = V4L2_EXPOSURE_APERTURE_PRIORITY;
    automatic.defaultValue = V4L2_EXPOSURE_MANUAL;
    // Switching the mode also changes the exposure control's inactive flag and the value it reads,
    // so what was read of it before is stale.
    automatic.updatesOthers = true;

    ControlInfo exposure;
    exposure.id = V4L2_CID_EXPOSURE_ABSOLUTE;
    exposure.name = QStringLiteral("Exposure Time, Absolute");
    exposure.controlClass = V4L2_CTRL_CLASS_CAMERA;
    exposure.className = cameraClass;
    exposure.minimum = ExposureControls::minimumExposure;
    exposure.maximum = ExposureControls::maximumExposure;
    exposure.defaultValue = ExposureControls::defaultExposure;
    exposure.inactive = now.automatic;

    ControlInfo gain;
    gain.id = V4L2_CID_GAIN;
    gain.name = QStringLiteral("Gain");
    gain.controlClass = V4L2_CTRL_CLASS_USER;
    gain.className = QStringLiteral("User Controls");
    gain.minimum = ExposureControls::minimumGain;
    gain.maximum = ExposureControls::maximumGain;
    gain.defaultValue = ExposureControls::defaultGain;
    // In ascending id order, since the user class's ids lie below the camera class's.
    return {gain, automatic, exposure};
}

std::vector<MenuEntry> SimulatedControls::menu(std::uint32_t id)
{
    if (id != V4L2_CID_EXPOSURE_AUTO)
        return {};
    return {{V4L2_EXPOSURE_MANUAL, QStringLiteral("Manual Mode")},
            {V4L2_EXPOSURE_APERTURE_PRIORITY, QStringLiteral("Aperture Priority Mode")}};
}

std::int64_t SimulatedControls::value(std::uint32_t id)
{
    const ExposureControls now = spectrometer_.controls();
    switch (id) {
    case V4L2_CID_EXPOSURE_AUTO:
        return now.automatic ? V4L2_EXPOSURE_APERTURE_PRIORITY : V4L2_EXPOSURE_MANUAL;
    case V4L2_CID_EXPOSURE_ABSOLUTE:
        // Not the stored exposure: while automatic, this is the time the automatic picked, and it
        // can differ from the last value written.
        return now.exposureInForce();
    case V4L2_CID_GAIN:
        return now.gain;
    default:
        throw CaptureError("The simulated spectrometer has no control with id " + std::to_string(id) + ".");
    }
}

void SimulatedControls::setValue(std::uint32_t id, std::int64_t value)
{
    ExposureControls next = spectrometer_.controls();
    switch (id) {
    case V4L2_CID_EXPOSURE_AUTO:
        // Compared with both entries, not with the range: 2 lies between the minimum 1 and the
        // maximum 3 but is no entry of the menu.
        if (value != V4L2_EXPOSURE_MANUAL && value != V4L2_EXPOSURE_APERTURE_PRIORITY)
            refuse("Auto Exposure", value);
        next.automatic = value == V4L2_EXPOSURE_APERTURE_PRIORITY;
        break;
    case V4L2_CID_EXPOSURE_ABSOLUTE:
        if (value < ExposureControls::minimumExposure || value > ExposureControls::maximumExposure)
            refuse("Exposure Time, Absolute", value);
        // Kept for when the exposure is manual again, as a camera keeps it.
        next.exposure = value;
        break;
    case V4L2_CID_GAIN:
        if (value < ExposureControls::minimumGain || value > ExposureControls::maximumGain)
            refuse("Gain", value);
        next.gain = value;
        break;
    default:
        throw CaptureError("The simulated spectrometer has no control with id " + std::to_string(id) + ".");
    }
    // Reached only by an accepted value; a refusal throws earlier and leaves the controls as they
    // were. Each call raises the generation, even for an unchanged value, so a running stream
    // makes its renderer again.
    spectrometer_.setControls(next);
}

} // namespace dunel::capture
