#pragma once

#include <QRect>

namespace dunel::classic {

// Stored layouts are in twips; at 96 dpi a pixel is 15 of them.
constexpr int twipsPerPixel = 15;

constexpr int twipsToPixels(int twips)
{
    // Stored values are whole pixels except for the odd -15; division that
    // truncates towards zero keeps both exact.
    return twips / twipsPerPixel;
}

constexpr QRect twipsToPixels(const QRect &twips)
{
    return {twipsToPixels(twips.x()), twipsToPixels(twips.y()), twipsToPixels(twips.width()),
            twipsToPixels(twips.height())};
}

} // namespace dunel::classic
