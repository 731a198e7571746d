#pragma once

#include "controls/control_device.h"

#include <QString>

#include <vector>

namespace dunel::capture {

// What the "automatics off" action did to one control, read back from the
// device afterwards.
struct ControlChange {
    QString name;
    QString before;
    QString after;
    bool changed = false;
    QString error; // the device refused; before is still what it holds
};

// Turns the device's automatic exposure, gain and white balance off (manual
// exposure, autogain off, auto white balance off, exposure priority off) where
// the device has those controls and they are writable. Controls already in
// the wanted state are listed unchanged; controls the device lacks are not
// listed. Every value shown is read back from the device after the writes.
std::vector<ControlChange> turnAutomaticsOff(capture::ControlDevice &device);

} // namespace dunel::capture
