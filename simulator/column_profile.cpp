/*
 * Renders a lamp's spectrum as red, green and blue values per sensor column. The continuum is
 * sampled at each column and blurred with a Gaussian kernel, then the spectral lines are added at
 * their exact positions between columns. Stray light is added to that sum, and scaling comes last
 * so that the peak holds for the finished profile.
 */
#include "simulator/column_profile.h"

#include "simulator/sensor_response.h"

#include <algorithm>
#include <cmath>

namespace dunel::simulator {
namespace {

constexpr double fwhmPerSigma = 2.3548200450309493; // 2 sqrt(2 ln 2)

double normalBelow(double u)
{
    return 0.5 * std::erfc(-u / std::sqrt(2.0));
}

// The share of a Gaussian centred at centre (sigma in columns) that falls on
// the pixel of column k.
double pixelShare(int k, double centre, double sigma)
{
    // Without blur one pixel takes everything. The interval is half open, so a centre at 2.5
    // belongs to column 3 alone.
    if (sigma <= 0)
        return (k - 0.5 <= centre && centre < k + 0.5) ? 1.0 : 0.0;
    // Neighbouring pixels share an edge, so the shares over all columns add up to 1.
    return normalBelow((k + 0.5 - centre) / sigma) - normalBelow((k - 0.5 - centre) / sigma);
}

struct Channels {
    std::vector<double> red, green, blue;
    explicit Channels(std::size_t n)
        : red(n)
        , green(n)
        , blue(n)
    {
    }
    void add(std::size_t i, const Rgb &v, double weight)
    {
        red[i] += weight * v.red;
        green[i] += weight * v.green;
        blue[i] += weight * v.blue;
    }
};

} // namespace

double wavelengthAt(const Optics &optics, double column)
{
    return optics.start + optics.step * column + optics.quad * column * column;
}

std::optional<double> columnOf(const Optics &o, double nm)
{
    // quad x^2 + step x + (start - nm) = 0, in the form that stays exact as
    // quad goes to 0, on the root where the slope has step's sign.
    const double c = o.start - nm;
    // With quad 0, step 0.5, start 400 and nm 500, c is -100, the discriminant 0.25 and the
    // denominator 1, which gives column 200. A negative discriminant means a wavelength past the
    // curve's turning point, which no column reaches.
    const double discriminant = o.step * o.step - 4 * o.quad * c;
    if (discriminant < 0)
        return std::nullopt;
    const double denominator = o.step + std::copysign(std::sqrt(discriminant), o.step);
    if (denominator == 0)
        return std::nullopt;
    return -2 * c / denominator;
}

ColumnProfile renderProfile(const LampSpectrum &lamp, const Optics &optics, int width)
{
    const double sigma = optics.fwhm / fwhmPerSigma;
    // The continuum beyond the frame's edges blurs into it too.
    const int reach = sigma > 0 ? static_cast<int>(std::ceil(5 * sigma)) + 1 : 0;
    const std::size_t n = static_cast<std::size_t>(width);

    // Column k is stored at k + reach: with width 100 and reach 6 there are 112 entries, and
    // column 0 is entry 6.
    Channels continuum(n + 2 * static_cast<std::size_t>(reach));
    if (!lamp.continua.empty()) {
        for (int k = -reach; k < width + reach; ++k) {
            const double nm = wavelengthAt(optics, k);
            // The nanometres one column covers, from the slope of wavelengthAt; abs() keeps it
            // positive when wavelengths fall from left to right.
            const double span = std::abs(optics.step + 2 * optics.quad * k);
            // The response is taken before the blur, at the light's own wavelength, so light
            // spread to a neighbouring column keeps its colour.
            continuum.add(static_cast<std::size_t>(k + reach), sensorResponse(nm), lamp.continuum(nm) * span);
        }
    }
    std::vector<double> kernel;
    for (int d = -reach; d <= reach; ++d)
        kernel.push_back(pixelShare(d, 0, sigma));

    Channels sum(n);
    for (int k = 0; k < width; ++k) {
        for (int d = -reach; d <= reach; ++d) {
            const auto from = static_cast<std::size_t>(k + d + reach);
            const double g = kernel[static_cast<std::size_t>(d + reach)];
            sum.red[static_cast<std::size_t>(k)] += g * continuum.red[from];
            sum.green[static_cast<std::size_t>(k)] += g * continuum.green[from];
            sum.blue[static_cast<std::size_t>(k)] += g * continuum.blue[from];
        }
    }

    const int lineReach = sigma > 0 ? static_cast<int>(std::ceil(8 * sigma)) + 1 : 1;
    for (const SpectralLine &line : lamp.lines) {
        const auto at = columnOf(optics, line.nm);
        // Tested before the rounding below, so a position far off the frame is never narrowed to
        // int. A line just outside still adds its tail.
        if (!at || *at < -lineReach - 0.5 || *at > width + lineReach)
            continue;
        const Rgb response = sensorResponse(line.nm);
        const int centre = static_cast<int>(std::lround(*at));
        for (int k = std::max(0, centre - lineReach); k <= std::min(width - 1, centre + lineReach); ++k)
            sum.add(static_cast<std::size_t>(k), response, line.power * pixelShare(k, *at, sigma));
    }

    if (optics.stray > 0 && width > 0) {
        for (std::vector<double> *channel : {&sum.red, &sum.green, &sum.blue}) {
            double mean = 0;
            for (double v : *channel)
                mean += v;
            // The mean is complete before anything is added, so stray light does not feed on
            // itself.
            mean /= width;
            for (double &v : *channel)
                v += optics.stray * mean;
        }
    }

    double most = 0;
    for (const std::vector<double> *channel : {&sum.red, &sum.green, &sum.blue})
        for (double v : *channel)
            most = std::max(most, v);
    // One scale for all three channels keeps their ratios, and so the colour. An all-dark profile
    // gets 0 instead of a division by zero.
    const double scale = most > 0 ? profilePeak / most : 0;
    ColumnProfile profile;
    const auto scaled = [&](const std::vector<double> &channel) {
        std::vector<float> out(channel.size());
        std::transform(channel.begin(), channel.end(), out.begin(),
                       [&](double v) { return static_cast<float>(v * scale); });
        return out;
    };
    profile.red = scaled(sum.red);
    profile.green = scaled(sum.green);
    profile.blue = scaled(sum.blue);
    return profile;
}

} // namespace dunel::simulator
