#pragma once

#include <array>
#include <cstdint>
#include <functional>

class QImage;

namespace dunel::classic {

// What one tick reads and draws: row 120, columns 0 to 320 inclusive, each
// red value v plotted at y = 280 - v inside the black box (0, 0)-(320, 280).
constexpr int profileRow = 120;
constexpr int profileColumns = 321;
constexpr int plotBase = 280;
constexpr int plotWidth = 321;  // columns 0..320
constexpr int plotHeight = 281; // rows 0..280

using RowSamples = std::array<int, profileColumns>;

// The red component of a 0x00BBGGRR colour value; -1 (outside a window)
// therefore reads 255.
constexpr int redOf(std::int32_t colour)
{
    return static_cast<int>(static_cast<std::uint32_t>(colour) & 0xFFu);
}

constexpr int plotY(int sample)
{
    return plotBase - sample;
}

// Red components of colourAt(x, profileRow) for x = 0..320.
RowSamples sampleRow(const std::function<std::int32_t(float, float)> &colourAt);

// Blacks out the box and draws the 320 red segments of the trace into plot,
// which must be at least plotWidth x plotHeight.
void drawProfile(QImage &plot, const RowSamples &samples);

} // namespace dunel::classic
