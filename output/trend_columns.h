#pragma once

// `dunel profile --trend=TEXT`: each trend's value of each line's profile,
// added to the line after the values (and the metrics). CSV gets one column
// per trend, named by its text, empty where it has no value, and a metadata
// line "# trend unit: nm" (or columns) saying what the trends' ranges and
// positions are in; JSON lines get "trends" (their texts) and "trend_unit"
// in the first object and a "trends" object by text (null where no value)
// in each line. With --trends-only the lines hold no values: CSV names
// only time, seconds, sequence and the trends, JSON lines leave "values" out.

#include "output/output_format.h"
#include "output/profile_lines.h"
#include "trends/trend.h"
#include "trends/trend_axis.h"

#include <optional>
#include <string>
#include <vector>

namespace dunel::profile {

// The stream's header (as streamHeader, or trendsOnlyHeader, wrote it) with
// the trends named.
std::string withTrendColumns(OutputFormat format, std::string header, const std::vector<trends::Trend> &trends,
                             const trends::TrendAxis &axis);
// One line (as sampleLine wrote it) with the trends' values, one per trend.
std::string withTrends(OutputFormat format, std::string line, const std::vector<trends::Trend> &trends,
                       const std::vector<std::optional<double>> &values);
// The header of lines without values: the metadata, and in CSV the line
// naming time, seconds and sequence.
std::string trendsOnlyHeader(OutputFormat format, const StreamDescription &description);

} // namespace dunel::profile
