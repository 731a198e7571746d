// The JPEG band reading on arbitrary bytes, as a camera's damaged frames
// give it: the restart-marker scan and the bands it cuts, and the decode of
// a few rows at the top, middle and bottom (from the restart interval that
// holds them where there are markers, else from the start). Any crash,
// sanitizer report or broken invariant of a cut band is a finding.

#include "frames/jpeg_bands.h"
#include "frames/jpeg_bands_at_restarts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using dunel::capture::JpegRestarts;

// A band cut at restart markers is a complete picture of its own, found
// again by the scan, of the rows of MCUs it was cut for.
void checkBands(const JpegRestarts &restarts)
{
    const int step = restarts.rowStep();
    if (step <= 0 || restarts.mcuRows() <= 0)
        std::abort();
    // A few bands, not all of them: a tall picture has thousands.
    for (int first = 0, n = 0; first < restarts.mcuRows() && n < 4; first += 4 * step, ++n) {
        const int last = std::min(restarts.mcuRows(), first + step);
        const std::vector<unsigned char> band = restarts.band(first, last);
        if (band.size() < 4 || band[0] != 0xff || band[1] != 0xd8 || band[band.size() - 2] != 0xff
            || band.back() != 0xd9)
            std::abort();
        const auto again = JpegRestarts::find(band.data(), band.size());
        if (!again || again->mcuRows() != last - first)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (const auto restarts = JpegRestarts::find(data, size))
        checkBands(*restarts);
    int width = 0, height = 0;
    if (!dunel::capture::jpegPictureSize(data, size, width, height))
        return 0;
    // Small pictures only: the decoder's time and memory grow with the
    // area the header claims, not with what the data holds.
    if (static_cast<long long>(width) * height > 1 << 20)
        return 0;
    constexpr int rows = 5;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * 4 * rows);
    for (const int first : {0, height / 2, std::max(0, height - rows)}) {
        const int last = std::min(height, first + rows);
        dunel::capture::decodeJpegRows(data, size, width, height, first, last, pixels.data(),
                                       static_cast<std::ptrdiff_t>(width) * 4);
    }
    return 0;
}
