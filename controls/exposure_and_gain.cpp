/*
 * Takes one listing of the device's controls and reads exposure and gain only if that listing has
 * their ids, since reading a control the device lacks can throw.
 */
#include "controls/exposure_and_gain.h"

#include "controls/control_lookup.h"

#include <linux/videodev2.h>

namespace dunel::capture {

ExposureAndGain readExposureAndGain(ControlDevice &device)
{
    ExposureAndGain result;
    const auto controls = device.controls();
    if (findControl(controls, V4L2_CID_EXPOSURE_ABSOLUTE))
        result.exposure = static_cast<double>(device.value(V4L2_CID_EXPOSURE_ABSOLUTE));
    if (findControl(controls, V4L2_CID_GAIN))
        result.gain = static_cast<double>(device.value(V4L2_CID_GAIN));
    return result;
}

} // namespace dunel::capture
