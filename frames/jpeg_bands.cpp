#include "frames/jpeg_bands.h"

#include "frames/jpeg_bands_at_restarts.h"
#include "frames/jpeg_error_exit.h"

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <thread>
#include <vector>

namespace dunel::capture {

namespace {

// use(info) on a decompressor reading data, destroyed after it; false
// where libjpeg gave up on the data (its error exit jumps back here, over
// use's frames, so they hold only plain C objects), else what use returned.
template <typename Use> bool withDecompressor(const unsigned char *data, std::size_t size, const Use &use)
{
    jpeg_decompress_struct info{};
    JpegErrorExit error{};
    info.err = error.install();
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    const bool used = use(info);
    jpeg_destroy_decompress(&info);
    return used;
}

// Rows [first, last) into dst (which points at row first). Strict: the rows must be in the
// data, whole (no warning that data ran out or was lost on the way to them),
// and the picture as wide as the caller's rows.
bool decodeBand(const unsigned char *data, std::size_t size, int first, int last, std::uint8_t *dst,
                std::ptrdiff_t stride, bool strict = false, int width = 0)
{
    return withDecompressor(data, size, [&](jpeg_decompress_struct &info) {
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_EXT_BGRX;
        info.dct_method = JDCT_IFAST;
        // Chroma as the pipeline's jpegdec ! videoconvert gave it (each
        // sample repeated, within 3 levels of it); the smoothing upsampler is
        // 1 ms slower at 1080p and up to 100 levels off at colour edges.
        info.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&info);
        if (strict && (static_cast<int>(info.output_width) != width || static_cast<int>(info.output_height) < last))
            return false;
        if (first > 0)
            jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(first));
        JSAMPROW rows[16];
        while (info.output_scanline < static_cast<JDIMENSION>(last)) {
            const int at = static_cast<int>(info.output_scanline);
            const int count = std::min(16, last - at);
            for (int i = 0; i < count; ++i)
                rows[i] = dst + static_cast<std::ptrdiff_t>(at - first + i) * stride;
            if (jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count)) == 0)
                break;
        }
        const bool whole = info.output_scanline >= static_cast<JDIMENSION>(last) && info.err->num_warnings == 0;
        jpeg_abort_decompress(&info);
        return whole || !strict;
    });
}

// Runs band(i) for every i < count: the first on this thread, the others
// on one thread each.
template <typename Band> bool runBands(std::size_t count, const Band &band)
{
    std::atomic<bool> ok{true};
    const auto run = [&](std::size_t i) {
        if (!band(i))
            ok = false;
    };
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < count; ++i)
        helpers.emplace_back(run, i);
    if (count > 0)
        run(0);
    for (auto &helper : helpers)
        helper.join();
    return ok;
}

// Each band a picture of its own, cut at restart markers: no band reads
// another's data.
bool decodeAtRestarts(const JpegRestarts &restarts, int height, std::uint8_t *dst, std::ptrdiff_t stride, int bands)
{
    const int step = restarts.rowStep();
    const int rows = restarts.mcuRows();
    const int share = (rows + bands - 1) / bands;
    const int perBand = (share + step - 1) / step * step;
    std::vector<std::pair<int, int>> spans;
    for (int first = 0; first < rows; first += perBand)
        spans.emplace_back(first, std::min(rows, first + perBand));
    const int mcuHeight = restarts.mcuHeight();
    return runBands(spans.size(), [&](std::size_t i) {
        const auto [first, last] = spans[i];
        const std::vector<unsigned char> band = restarts.band(first, last);
        const int top = first * mcuHeight;
        return decodeBand(band.data(), band.size(), 0, std::min(height, last * mcuHeight) - top,
                          dst + static_cast<std::ptrdiff_t>(top) * stride, stride);
    });
}

// The rows [first, last) of the picture from the restart interval that holds
// the first to the one that holds the last.
bool decodeRowsAtRestarts(const JpegRestarts &restarts, int width, int first, int last, std::uint8_t *dst,
                          std::ptrdiff_t stride)
{
    const int step = restarts.rowStep();
    const int mcuHeight = restarts.mcuHeight();
    const int firstMcuRow = first / mcuHeight / step * step;
    const int lastMcuRow = std::min(restarts.mcuRows(), ((last + mcuHeight - 1) / mcuHeight + step - 1) / step * step);
    const std::vector<unsigned char> band = restarts.band(firstMcuRow, lastMcuRow);
    const int top = firstMcuRow * mcuHeight;
    return decodeBand(band.data(), band.size(), first - top, last - top, dst, stride, true, width);
}

} // namespace

bool jpegPictureSize(const unsigned char *data, std::size_t size, int &width, int &height)
{
    return withDecompressor(data, size, [&](jpeg_decompress_struct &info) {
        const bool read = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
        width = static_cast<int>(info.image_width);
        height = static_cast<int>(info.image_height);
        return read && width > 0 && height > 0;
    });
}

bool decodeJpegRows(const unsigned char *data, std::size_t size, int width, int height, int first, int last,
                    std::uint8_t *dst, std::ptrdiff_t stride)
{
    if (first < 0 || last > height || first >= last)
        return false;
    if (const auto restarts = JpegRestarts::find(data, size); restarts && restarts->height() == height)
        return decodeRowsAtRestarts(*restarts, width, first, last, dst, stride);
    return decodeBand(data, size, first, last, dst, stride, true, width);
}

bool decodeJpegInBands(const unsigned char *data, std::size_t size, int height, std::uint8_t *dst,
                       std::ptrdiff_t stride, int bands)
{
    if (bands > 1)
        if (const auto restarts = JpegRestarts::find(data, size);
            restarts && restarts->height() == height && restarts->mcuRows() > restarts->rowStep())
            return decodeAtRestarts(*restarts, height, dst, stride, bands);
    // Bands start on a row of 16, the tallest block row JPEG has, so no band
    // starts inside another's upsampling context.
    const int rowsPerBand = (height / std::max(1, bands) + 15) / 16 * 16;
    std::vector<std::pair<int, int>> spans;
    for (int first = 0; first < height; first += std::max(16, rowsPerBand))
        spans.emplace_back(first, std::min(height, first + std::max(16, rowsPerBand)));
    return runBands(spans.size(), [&](std::size_t i) {
        const auto [first, last] = spans[i];
        return decodeBand(data, size, first, last, dst + static_cast<std::ptrdiff_t>(first) * stride, stride);
    });
}

} // namespace dunel::capture
