/*
 * Turns repeated calls and clock readings into the figures the benches print, and picks option
 * values out of argv. Each measurement takes the difference of two readings, and the median keeps
 * a few slow runs from shifting the result.
 */
#include "bench/bench_timing.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace dunel::bench {

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double> values)
{
    // Without this, middle would be the end iterator and reading it undefined.
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    // nth_element leaves nothing larger before middle, so the other middle value is the largest
    // there: 4, 1, 3, 2 gives (3 + 2) / 2 = 2.5.
    if (values.size() % 2 == 1)
        return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

double medianMs(int runs, const std::function<void()> &work)
{
    work();
    std::vector<double> times;
    // A negative count cast to size_t would ask for an enormous reservation.
    times.reserve(static_cast<std::size_t>(std::max(0, runs)));
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(milliseconds(Clock::now() - start));
    }
    return median(std::move(times));
}

namespace {
double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
} // namespace

double threadCpuSeconds()
{
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double processCpuSeconds()
{
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

const char *optionText(const char *arg, const char *name)
{
    const std::size_t length = std::strlen(name);
    return std::strncmp(arg, name, length) == 0 ? arg + length : nullptr;
}

int optionValue(int argc, char **argv, const char *name, int fallback)
{
    // Starts at 1 to pass over the program name. Text that is no number counts as 0, not as
    // fallback.
    for (int i = 1; i < argc; ++i)
        if (const char *text = optionText(argv[i], name))
            return std::atoi(text);
    return fallback;
}

} // namespace dunel::bench
