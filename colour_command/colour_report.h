#pragma once

// The colour metrics of a spectrum file as `dunel colour` prints them: a
// short table for people, or one JSON object whose missing metrics are null
// with the reasons in "notes".

#include "colour/colour_metrics.h"

#include <string>

namespace dunel::colour_command {

std::string metricsTable(const colour::ColourMetrics &metrics);
std::string metricsJson(const colour::ColourMetrics &metrics, const std::string &file, const std::string &units);

} // namespace dunel::colour_command
