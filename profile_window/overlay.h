#pragma once

#include "spectrum/spectrum.h"

#include <QColor>
#include <QString>

namespace dunel::profile_window {

// A saved spectrum as the plot draws it over the live one.
struct Overlay {
    QString name;
    QColor colour;
    spectrum::Spectrum spectrum;
};

} // namespace dunel::profile_window
