#include "capture/jpeg_bands.h"

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <thread>
#include <vector>

namespace dunel::capture {

namespace {

struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorExit *>(info->err)->jump, 1);
}

// Damaged frames are common from cameras; they are not worth a line on
// stderr each.
void quiet(j_common_ptr) {}

// Rows [first, last) into dst (which points at row first). Only plain C
// objects live between setjmp and longjmp.
bool decodeBand(const unsigned char *data, std::size_t size, int first, int last, std::uint8_t *dst,
                std::ptrdiff_t stride)
{
    jpeg_decompress_struct info{};
    ErrorExit error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = leave;
    error.manager.output_message = quiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRX;
    info.dct_method = JDCT_IFAST;
    // Chroma as the pipeline's jpegdec ! videoconvert gave it (each sample
    // repeated, within 3 levels of it); the smoothing upsampler is 1 ms
    // slower at 1080p and up to 100 levels off at colour edges.
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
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
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

bool decodeJpegInBands(const unsigned char *data, std::size_t size, int height, std::uint8_t *dst,
                       std::ptrdiff_t stride, int bands)
{
    // Bands start on a row of 16, the tallest block row JPEG has, so no band
    // starts inside another's upsampling context.
    const int rowsPerBand = (height / std::max(1, bands) + 15) / 16 * 16;
    std::vector<std::pair<int, int>> spans;
    for (int first = 0; first < height; first += std::max(16, rowsPerBand))
        spans.emplace_back(first, std::min(height, first + std::max(16, rowsPerBand)));
    std::atomic<bool> ok{true};
    const auto run = [&](std::size_t i) {
        const auto [first, last] = spans[i];
        if (!decodeBand(data, size, first, last, dst + static_cast<std::ptrdiff_t>(first) * stride, stride))
            ok = false;
    };
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < spans.size(); ++i)
        helpers.emplace_back(run, i);
    if (!spans.empty())
        run(0);
    for (auto &helper : helpers)
        helper.join();
    return ok;
}

} // namespace dunel::capture
