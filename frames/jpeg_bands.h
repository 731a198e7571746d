#pragma once

#include <cstddef>
#include <cstdint>

namespace dunel::capture {

// Decodes a whole JPEG picture into 32-bit B, G, R, 0xff pixels (dst holds
// height rows of stride bytes), split into horizontal bands that decode at
// the same time, one thread each. The entropy-coded data can only be read
// from the start, so every band reads (without decoding) the data above it;
// the inverse DCT, upsampling and colour conversion, the larger part of the
// work, are shared out. Pixels are those of a decode in one piece (fast
// integer IDCT, each chroma sample repeated: TJFLAG_FASTDCT and
// TJFLAG_FASTUPSAMPLE). False on data too damaged to give a picture; a frame
// cut short decodes as far as it goes.
bool decodeJpegInBands(const unsigned char *data, std::size_t size, int height, std::uint8_t *dst,
                       std::ptrdiff_t stride, int bands);

} // namespace dunel::capture
