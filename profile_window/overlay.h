#pragma once

#include "spectrum/spectrum.h"

#include <QColor>
#include <QString>

#include <vector>

namespace dunel::profile_window {

// A saved spectrum as the plot draws it over the live one.
struct Overlay {
    QString name;
    QColor colour;
    spectrum::Spectrum spectrum;
};

// The overlays as the window's settings keep them: each one's file, read
// again when the window opens, and whether it is shown.
struct KeptOverlay {
    QString file;
    bool shown = true;
    bool operator==(const KeptOverlay &) const = default;
};

struct KeptOverlays {
    std::vector<KeptOverlay> files;
    bool normalised = false;
    bool operator==(const KeptOverlays &) const = default;
};

} // namespace dunel::profile_window
