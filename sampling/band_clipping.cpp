/*
 * Lists the columns of a profile region whose band touches a pixel at 255 in a channel that
 * matters. The whole-frame form forwards to the band form with firstRow 0; there each column's row
 * range is worked out in whole-frame numbers, cut to the rows at hand and scanned until the first
 * hit.
 */
#include "sampling/band_clipping.h"

#include <algorithm>
#include <cmath>

namespace dunel::profile {
namespace {

QRgb channelMask(Channel channel, bool anyChannel)
{
    if (anyChannel)
        return 0x00FFFFFF;
    switch (channel) {
    case Channel::Red:
        return 0x00FF0000;
    case Channel::Green:
        return 0x0000FF00;
    case Channel::Blue:
        return 0x000000FF;
    case Channel::Luma:
    case Channel::Max:
        break;
    }
    return 0x00FFFFFF;
}

// True when some masked channel of pixel is 255.
bool clipped(QRgb pixel, QRgb mask)
{
    return ((mask & 0x00FF0000) && qRed(pixel) == 255) || ((mask & 0x0000FF00) && qGreen(pixel) == 255)
           || ((mask & 0x000000FF) && qBlue(pixel) == 255);
}

} // namespace

std::vector<int> clippedInBand(const QImage &frame, const ProfileRegion &region, bool anyChannel)
{
    return clippedInBand(frame, 0, frame.height(), region, anyChannel);
}

std::vector<int> clippedInBand(const QImage &source, int firstRow, int frameHeight, const ProfileRegion &region,
                               bool anyChannel)
{
    std::vector<int> columns;
    if (source.isNull() || region.columnCount() == 0 || region.band < 1)
        return columns;
    // Both accepted formats store 32-bit QRgb pixels, which the cast in the loop relies on.
    const QImage frame = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    const QRgb mask = channelMask(region.channel, anyChannel);
    const long long bandEnd = std::min<long long>(frameHeight, static_cast<long long>(firstRow) + frame.height());
    for (int i = 0; i < region.columnCount(); ++i) {
        const long long x = static_cast<long long>(region.firstColumn) + i;
        if (x < 0 || x >= frame.width())
            continue;
        const double start = region.row + region.tilt * i;
        if (!std::isfinite(start))
            continue;
        const double top = std::floor(start);
        const bool between = start != top;
        const long long first = static_cast<long long>(top);
        // A fractional start adds the row below: with row 120, tilt 0.25 and band 3, column 2
        // starts at 120.5 and scans rows 120 to 123, while column 4 starts at 121 and scans 121 to
        // 123.
        const long long last = first + region.band - 1 + (between ? 1 : 0);
        for (long long y = std::max<long long>(firstRow, first); y <= last && y < bandEnd; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(frame.constScanLine(static_cast<int>(y - firstRow)));
            // One hit is enough, so a column is listed at most once and the result stays in
            // ascending order.
            if (clipped(line[x], mask)) {
                columns.push_back(i);
                break;
            }
        }
    }
    return columns;
}

} // namespace dunel::profile
