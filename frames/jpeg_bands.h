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

// The picture's size as its headers give it; false when they cannot be read.
bool jpegPictureSize(const unsigned char *data, std::size_t size, int &width, int &height);

// Decodes only the rows [first, last) of a JPEG picture width × height
// (as jpegPictureSize gave it) into dst, row first at dst, with the pixels a
// whole decode gives them (as decodeJpegInBands). The rows above are read
// but not decoded (no inverse DCT, upsampling or colour conversion), those
// below not even read; a picture with restart markers is read only from the
// restart interval holding the first row to the one holding the last. False
// when those rows are not all in the data (cut short, damaged on the way to
// them) or the picture is not what its headers said.
bool decodeJpegRows(const unsigned char *data, std::size_t size, int width, int height, int first, int last,
                    std::uint8_t *dst, std::ptrdiff_t stride);

} // namespace dunel::capture
