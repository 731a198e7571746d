#include "sampling/profile_sampling.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dunel::profile {

namespace {

constexpr std::array<const char *, 5> channelNames{"red", "green", "blue", "luma", "max"};

template <Channel channel>
double channelValue(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    if constexpr (channel == Channel::Red)
        return r;
    else if constexpr (channel == Channel::Green)
        return g;
    else if constexpr (channel == Channel::Blue)
        return b;
    else if constexpr (channel == Channel::Luma)
        return 0.299 * r + 0.587 * g + 0.114 * b;
    else
        return std::max({r, g, b});
}

// The frames the capture core delivers are 32-bit RGB already; anything else
// (a picture loaded from a file, say) is read through one converted copy.
QImage readable(const QImage &frame)
{
    switch (frame.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return frame;
    default:
        return frame.convertToFormat(QImage::Format_RGB32);
    }
}

// The rows of a frame at hand: all of it, or the band of it that holds every
// row a region reads (rowsRead), from firstRow on. Rows are named by their
// number in the whole frame, so a band gives the same sums as the frame.
struct Rows {
    const uchar *bits;
    qsizetype stride;
    int width;
    int firstRow;
    long long frameHeight;

    const QRgb *row(long long y) const
    {
        return reinterpret_cast<const QRgb *>(bits + (y - firstRow) * stride);
    }
};

// Reads pixels through the frame's base address and stride: a tilted band
// of 1920 columns makes tens of thousands of reads per profile, each of
// which would otherwise pay for a scan-line look-up and a channel switch.
template <Channel channel>
class Reader {
public:
    explicit Reader(const Rows &rows)
        : rows_(rows)
    {
    }

    bool hasRow(long long y) const { return y >= 0 && y < rows_.frameHeight; }
    double at(int x, long long y) const { return channelValue<channel>(rows_.row(y)[x]); }

    // The value at a fractional row, between its two neighbours; nothing when
    // either lies outside the frame (an exact row needs only itself).
    std::optional<double> between(int x, double y) const
    {
        const double lower = std::floor(y);
        const double weight = y - lower;
        const auto top = static_cast<long long>(lower);
        if (weight == 0)
            return hasRow(top) ? std::optional(at(x, top)) : std::nullopt;
        if (!hasRow(top) || !hasRow(top + 1))
            return std::nullopt;
        return (1 - weight) * at(x, top) + weight * at(x, top + 1);
    }

private:
    Rows rows_;
};

// Square to the sensor every column reads the same rows: straight from their
// scan lines, with the same sums in the same order as the general reading.
// This is the window's recording path, run on every tick.
template <Channel channel>
void sampleSquare(const Rows &image, const ProfileRegion &region, std::vector<std::optional<double>> &values)
{
    std::vector<const QRgb *> rows;
    for (long long k = 0; k < region.band; ++k) {
        const long long y = region.row + k;
        if (y >= image.frameHeight)
            break;
        if (y >= 0)
            rows.push_back(image.row(y));
    }
    if (rows.empty())
        return;
    const auto count = static_cast<double>(rows.size());
    for (int i = 0; i < region.columnCount(); ++i) {
        const long long x = static_cast<long long>(region.firstColumn) + i;
        if (x < 0 || x >= image.width)
            continue;
        double sum = 0;
        for (const QRgb *row : rows)
            sum += channelValue<channel>(row[x]);
        values[static_cast<std::size_t>(i)] = sum / count;
    }
}

// A tilted line: each column follows its own, fractional row.
template <Channel channel>
void sampleTilted(const Rows &image, const ProfileRegion &region, std::vector<std::optional<double>> &values)
{
    const Reader<channel> reader(image);
    for (int i = 0; i < region.columnCount(); ++i) {
        const long long x = static_cast<long long>(region.firstColumn) + i;
        if (x < 0 || x >= image.width)
            continue;
        const double start = region.row + (i == 0 ? 0.0 : region.tilt * i);
        // An endless (or undefined) tilt leaves the frame after its first column.
        if (!std::isfinite(start))
            continue;
        // Only the band's rows that can touch the frame: a band taller than
        // the frame costs no more than the frame's height.
        const auto height = static_cast<double>(image.frameHeight);
        const auto firstK = static_cast<int>(std::clamp(std::floor(-start) - 1, 0.0, double(region.band)));
        const auto endK = static_cast<int>(std::clamp(std::ceil(height - start) + 1, 0.0, double(region.band)));
        double sum = 0;
        int rows = 0;
        for (int k = firstK; k < endK; ++k) {
            if (const auto value = reader.between(static_cast<int>(x), start + k)) {
                sum += *value;
                ++rows;
            }
        }
        if (rows > 0)
            values[static_cast<std::size_t>(i)] = sum / rows;
    }
}

template <Channel channel>
void sampleWith(const Rows &image, const ProfileRegion &region, std::vector<std::optional<double>> &values)
{
    if (region.tilt == 0)
        sampleSquare<channel>(image, region, values);
    else
        sampleTilted<channel>(image, region, values);
}

// In the order of Channel.
using Sampler = void (*)(const Rows &, const ProfileRegion &, std::vector<std::optional<double>> &);
constexpr std::array<Sampler, 5> samplers{&sampleWith<Channel::Red>, &sampleWith<Channel::Green>,
                                          &sampleWith<Channel::Blue>, &sampleWith<Channel::Luma>,
                                          &sampleWith<Channel::Max>};

} // namespace

QString channelName(Channel channel)
{
    return QString::fromLatin1(channelNames[static_cast<std::size_t>(channel)]);
}

std::optional<Channel> channelFromName(const QString &name)
{
    for (std::size_t i = 0; i < channelNames.size(); ++i)
        if (name == QLatin1String(channelNames[i]))
            return static_cast<Channel>(i);
    return std::nullopt;
}

std::vector<std::optional<double>> sampleProfile(const QImage &frame, const ProfileRegion &region)
{
    return sampleProfile(frame, 0, frame.height(), region);
}

RowSpan rowsRead(const ProfileRegion &region, int frameHeight)
{
    if (region.columnCount() == 0 || region.band < 1 || frameHeight <= 0)
        return {};
    // The line's rows at its two ends bound those between (the row is linear
    // in the column); a fractional row also reads the row below it. An
    // endless or undefined tilt reads only its first column. One row more on
    // either side covers the rounding of the sampler's own sums.
    const double last = region.columnCount() - 1;
    const double endTilt = std::isfinite(region.tilt) && last > 0 ? region.tilt * last : 0.0;
    const double top = std::floor(std::min(0.0, endTilt)) + region.row - 1;
    const double bottom = std::floor(std::max(0.0, endTilt) + region.row + (region.band - 1)) + 1;
    const double first = std::clamp(top, 0.0, double(frameHeight));
    const double end = std::clamp(bottom + 2, 0.0, double(frameHeight));
    if (end <= first)
        return {};
    return {static_cast<int>(first), static_cast<int>(end)};
}

std::vector<std::optional<double>> sampleProfile(const QImage &rows, int firstRow, int frameHeight,
                                                 const ProfileRegion &region)
{
    if (region.columnCount() == 0 || region.band < 1)
        return {};
    std::vector<std::optional<double>> values(static_cast<std::size_t>(region.columnCount()));
    if (rows.isNull() || frameHeight <= 0)
        return values;
    const QImage image = readable(rows);
    const Rows at{image.constBits(), image.bytesPerLine(), image.width(), firstRow, frameHeight};
    samplers[static_cast<std::size_t>(region.channel)](at, region, values);
    return values;
}

} // namespace dunel::profile
