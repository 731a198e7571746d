// One profile of 1920 columns through the whole radiometric chain, as a
// bracketed, corrected measurement makes it: four exposures' codes made
// linear through the sRGB curve, the dark taken off each, merged, divided
// by the response and normalised. Then the linear reading of one frame's
// band (every pixel through the curve before the rows are averaged), which
// each exposure of a bracket pays once.
//
//   radiometry_bench [--runs=2000]
//
// Prints the median time of each part; the goal for the chain is 0.2 ms.

#include "bench/bench_timing.h"
#include "radiometry/linear_profile.h"
#include "radiometry/radiometric_chain.h"

#include <QImage>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace dunel;
using namespace dunel::radiometry;

constexpr int columns = 1920;

} // namespace

int main(int argc, char **argv)
{
    const int runs = bench::optionValue(argc, argv, "--runs=", 2000);
    const ToneCurve curve = parseToneCurve("srgb");

    // A smooth spectrum with a strong line, as codes at four exposures.
    std::vector<double> nm, truth;
    for (int x = 0; x < columns; ++x) {
        nm.push_back(380 + 0.21 * x);
        const double d = (nm.back() - 550) / 80, line = (nm.back() - 611.6) / 0.6;
        truth.push_back(0.2 * std::exp(-d * d / 2) + 2 * std::exp(-line * line / 2));
    }
    const std::vector<double> exposures{1, 4, 16, 64};
    std::vector<measure::Profile> codes;
    for (const double e : exposures) {
        measure::Profile c;
        for (const double t : truth)
            c.push_back(std::round(curve.encode(std::min(1.0, 0.05 * e * t))));
        codes.push_back(c);
    }
    const measure::Profile dark(columns, 0.0004);
    InstrumentResponse response;
    response.wavelengthsNm = nm;
    for (const double w : nm)
        response.values.push_back(std::max(0.05, std::exp(-std::pow((w - 560) / 120, 2))));

    ChainInput in;
    in.curve = curve;
    in.response = &response;
    in.wavelengthsNm = nm;
    const std::array<float, 256> table = linearisationTable(curve);
    double sink = 0;
    const double chainMs = bench::medianMs(runs, [&] {
        in.frames.clear();
        in.darks.clear();
        for (std::size_t k = 0; k < exposures.size(); ++k) {
            in.frames.push_back({exposures[k], lineariseCodes(codes[k], curve, table), codes[k], {}});
            in.darks.push_back({exposures[k], dark, {}, {}});
        }
        sink += runChain(in).values[960];
    });

    // One 1920x1080 frame's band of 16 rows, all three channels summed.
    QImage frame(columns, 1080, QImage::Format_RGB32);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < columns; ++x)
            frame.setPixel(x, y, qRgb(x % 256, (x + y) % 256, y % 256));
    profile::ProfileRegion region;
    region.row = 500;
    region.band = 16;
    region.firstColumn = 0;
    region.lastColumn = columns - 1;
    const double readMs = bench::medianMs(runs / 10 + 1, [&] {
        sink += sampleLinear(frame, region, curve, LinearChannel::Sum).values[960];
    });

    std::printf("radiometric chain, %d columns, 4 exposures (linearise, dark, merge, response, irradiance): %.3f ms "
                "(goal 0.2 ms)\n",
                columns, chainMs);
    std::printf("linear reading of a band of 16 rows x %d columns, three channels: %.3f ms per exposure\n", columns,
                readMs);
    return sink == 12345.678 ? 1 : 0;
}
