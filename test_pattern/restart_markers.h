#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace dunel::capture {

// The same JPEG picture with a restart marker every `mcuRows` rows of MCUs,
// as many UVC cameras write their MJPEG: its DCT coefficients copied as they
// are (libjpeg's transcoding, as jpegtran -restart does), so it decodes to
// exactly the same pixels. Nothing when the data is not a JPEG libjpeg
// reads whole, or mcuRows is not positive.
std::optional<std::vector<unsigned char>> withRestartMarkers(const unsigned char *data, std::size_t size,
                                                             int mcuRows);

} // namespace dunel::capture
