#pragma once

// `dunel profile --metrics`: the colour metrics of each line's profile,
// read on a wavelength calibration, added to the line. CSV gets the columns
// x, y, u_prime, v_prime, cct_k, duv, cri_ra, peak_nm after the values
// (empty where a metric cannot be given); JSON lines get a "metrics" object
// with the same names (null where not given) and its "notes".

#include "output/output_format.h"
#include "measure/calibration.h"
#include "output/profile_lines.h"

#include <span>
#include <string>

namespace dunel::profile {

// The metrics' names, in the order of their CSV columns.
std::span<const char *const> metricColumnNames();
// The stream's header with the metric columns named.
std::string withMetricColumns(OutputFormat format, std::string header);
// One sample line (as sampleLine wrote it) with the metrics of its values.
std::string withMetrics(OutputFormat format, std::string line, const ProfileSample &sample, const ProfileRegion &region,
                        const measure::Calibration &calibration);

} // namespace dunel::profile
