#pragma once

#include "sampling/profile_sampling.h"

#include <QImage>

#include <vector>

namespace dunel::profile {

// Columns of region (as indices from its first column) where a pixel that
// the region's band reads holds 255 in a measured channel: the channel
// itself, or any of the three for luma, the maximum and the three traces
// (a clipped channel falsifies those too). Every row of the band counts,
// and both rows a tilted line reads between, so a clipped pixel shows even
// when the band's mean does not reach the top.
std::vector<int> clippedInBand(const QImage &frame, const ProfileRegion &region, bool anyChannel);
// The same from a band of the frame (sampleProfile's band form): `rows`
// holds the frame's rows from firstRow on, at least rowsRead(region,
// frameHeight).
std::vector<int> clippedInBand(const QImage &rows, int firstRow, int frameHeight, const ProfileRegion &region,
                               bool anyChannel);

} // namespace dunel::profile
