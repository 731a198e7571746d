/*
 * Reads one row's red values through the caller's colour function and draws them as a joined red
 * trace on black.
 */
#include "classic/row_profile.h"

#include <QImage>
#include <QPainter>

namespace dunel::classic {

RowSamples sampleRow(const std::function<std::int32_t(float, float)> &colourAt)
{
    RowSamples samples{};
    for (int x = 0; x < profileColumns; ++x)
        samples[static_cast<std::size_t>(x)] = redOf(colourAt(static_cast<float>(x), static_cast<float>(profileRow)));
    return samples;
}

void drawProfile(QImage &plot, const RowSamples &samples)
{
    QPainter painter(&plot);
    painter.fillRect(0, 0, plotWidth, plotHeight, Qt::black);
    painter.setPen(QPen(Qt::red, 0)); // cosmetic: one pixel whatever the transform
    // Starts at 1 because each segment joins a column to the one before: 321 samples give 320
    // lines. A red of 255 lands at y = 25, a red of 0 at y = 280.
    for (int x = 1; x < profileColumns; ++x) {
        const int previous = samples[static_cast<std::size_t>(x - 1)];
        const int current = samples[static_cast<std::size_t>(x)];
        painter.drawLine(x - 1, plotY(previous), x, plotY(current));
    }
}

} // namespace dunel::classic
