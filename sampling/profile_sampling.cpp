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

// Reads pixels through the frame's base address and stride: a tilted band
// of 1920 columns makes tens of thousands of reads per profile, each of
// which would otherwise pay for a scan-line look-up and a channel switch.
template <Channel channel>
class Reader {
public:
    explicit Reader(const QImage &image)
        : bits_(image.constBits())
        , stride_(image.bytesPerLine())
        , height_(image.height())
    {
    }

    bool hasRow(long long y) const { return y >= 0 && y < height_; }
    double at(int x, long long y) const
    {
        return channelValue<channel>(reinterpret_cast<const QRgb *>(bits_ + y * stride_)[x]);
    }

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
    const uchar *bits_;
    qsizetype stride_;
    long long height_;
};

// Square to the sensor every column reads the same rows: straight from their
// scan lines, with the same sums in the same order as the general reading.
// This is the window's recording path, run on every tick.
template <Channel channel>
void sampleSquare(const QImage &image, const ProfileRegion &region, std::vector<std::optional<double>> &values)
{
    std::vector<const QRgb *> rows;
    for (long long k = 0; k < region.band; ++k) {
        const long long y = region.row + k;
        if (y >= image.height())
            break;
        if (y >= 0)
            rows.push_back(reinterpret_cast<const QRgb *>(image.constScanLine(static_cast<int>(y))));
    }
    if (rows.empty())
        return;
    const auto count = static_cast<double>(rows.size());
    for (int i = 0; i < region.columnCount(); ++i) {
        const long long x = static_cast<long long>(region.firstColumn) + i;
        if (x < 0 || x >= image.width())
            continue;
        double sum = 0;
        for (const QRgb *row : rows)
            sum += channelValue<channel>(row[x]);
        values[static_cast<std::size_t>(i)] = sum / count;
    }
}

// A tilted line: each column follows its own, fractional row.
template <Channel channel>
void sampleTilted(const QImage &image, const ProfileRegion &region, std::vector<std::optional<double>> &values)
{
    const Reader<channel> reader(image);
    for (int i = 0; i < region.columnCount(); ++i) {
        const long long x = static_cast<long long>(region.firstColumn) + i;
        if (x < 0 || x >= image.width())
            continue;
        const double start = region.row + (i == 0 ? 0.0 : region.tilt * i);
        // An endless (or undefined) tilt leaves the frame after its first column.
        if (!std::isfinite(start))
            continue;
        // Only the band's rows that can touch the frame: a band taller than
        // the frame costs no more than the frame's height.
        const double height = image.height();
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
void sampleWith(const QImage &image, const ProfileRegion &region, std::vector<std::optional<double>> &values)
{
    if (region.tilt == 0)
        sampleSquare<channel>(image, region, values);
    else
        sampleTilted<channel>(image, region, values);
}

// In the order of Channel.
using Sampler = void (*)(const QImage &, const ProfileRegion &, std::vector<std::optional<double>> &);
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
    if (region.columnCount() == 0 || region.band < 1)
        return {};
    std::vector<std::optional<double>> values(static_cast<std::size_t>(region.columnCount()));
    if (frame.isNull())
        return values;
    const QImage image = readable(frame);
    samplers[static_cast<std::size_t>(region.channel)](image, region, values);
    return values;
}

} // namespace dunel::profile
