#pragma once

// Timing and reading options, as every bench does it.

#include <chrono>
#include <functional>
#include <vector>

namespace dunel::bench {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d);
double microseconds(Clock::duration d);

// The middle value, or the mean of the middle two; 0 for none.
double median(std::vector<double> values);

// Median wall time of `runs` calls of work, in ms. One call before the
// timing pays for the first touch of every buffer and table.
double medianMs(int runs, const std::function<void()> &work);

// CPU time so far of the calling thread, and of the whole process, in s.
double threadCpuSeconds();
double processCpuSeconds();

// The text after `name` ("--runs=") when arg starts with it, else null.
const char *optionText(const char *arg, const char *name);

// The value of the first "NAME=value" among the arguments, else fallback.
int optionValue(int argc, char **argv, const char *name, int fallback);

} // namespace dunel::bench
