#include "test_pattern/restart_markers.h"

#include "frames/jpeg_error_exit.h"

#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <jpeglib.h>

#include <csetjmp>
#include <memory>

namespace dunel::capture {

namespace {

// jpeg_mem_dest's buffer, which libjpeg allocates with malloc. Kept off
// the stack of the function that calls setjmp: it is written after it.
struct Written {
    unsigned char *data = nullptr;
    unsigned long size = 0;
    Written() = default;
    Written(const Written &) = delete;
    Written &operator=(const Written &) = delete;
    ~Written() { std::free(data); }
};

} // namespace

std::optional<std::vector<unsigned char>> withRestartMarkers(const unsigned char *data, std::size_t size,
                                                             int mcuRows)
{
    if (mcuRows <= 0 || !data || size == 0)
        return std::nullopt;
    // Plain C objects only between setjmp and the jumps libjpeg's errors
    // make back to it; what the destination allocated is taken over after.
    jpeg_decompress_struct source{};
    jpeg_compress_struct target{};
    JpegErrorExit error{};
    const auto written = std::make_unique<Written>();
    source.err = error.install();
    target.err = &error.manager;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&target);
        jpeg_destroy_decompress(&source);
        return std::nullopt;
    }
    jpeg_create_decompress(&source);
    jpeg_create_compress(&target);
    jpeg_mem_src(&source, data, static_cast<unsigned long>(size));
    jpeg_read_header(&source, TRUE);
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&source);
    jpeg_copy_critical_parameters(&source, &target);
    target.restart_in_rows = mcuRows;
    jpeg_mem_dest(&target, &written->data, &written->size);
    jpeg_write_coefficients(&target, coefficients);
    jpeg_finish_compress(&target);
    jpeg_finish_decompress(&source);
    const bool whole = error.manager.num_warnings == 0;
    jpeg_destroy_compress(&target);
    jpeg_destroy_decompress(&source);
    if (!whole || !written->data)
        return std::nullopt;
    return std::vector<unsigned char>(written->data, written->data + written->size);
}

} // namespace dunel::capture
