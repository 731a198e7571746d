// What trends add to each profile: the work `dunel profile --trend` does per
// line for ten trends (the values made a profile, each trend computed, the
// columns added to the line), on the simulated spectrometer's Hg-Ar lamp,
// at 321 and 1920 columns, in columns and on a wavelength calibration.
// Goal: ten trends add at most 0.1 ms per profile.
//
//   trends_bench [--runs=N] (default 2000)

#include "bench/bench_timing.h"
#include "measure/calibration.h"
#include "output/profile_lines.h"
#include "output/trend_columns.h"
#include "simulator/column_profile.h"
#include "simulator/simulator_settings.h"
#include "trends/trend_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace dunel;

// Ranges in nm on the simulator's axis (380 nm + 0.625 nm per column), or
// the same stretch of columns.
std::vector<trends::Trend> tenTrends(bool nanometres)
{
    const auto at = [nanometres](double nm) { return nanometres ? nm : (nm - 380) / 0.625; };
    const auto range = [&](double a, double b) { return QStringLiteral("%1-%2").arg(at(a)).arg(at(b)); };
    const QStringList texts{
        QStringLiteral("peak:") + range(430, 440),      QStringLiteral("fwhm:") + range(430, 440),
        QStringLiteral("peak:") + range(540, 552),      QStringLiteral("fwhm:") + range(540, 552),
        QStringLiteral("centroid:") + range(400, 500),  QStringLiteral("integral:") + range(400, 700),
        QStringLiteral("integral:") + range(570, 590),  QStringLiteral("value:%1").arg(at(546.1)),
        QStringLiteral("ratio:") + range(400, 450) + QStringLiteral("/") + range(500, 550),
        QStringLiteral("centroid:") + range(380.5, 570),
    };
    std::vector<trends::Trend> trends;
    for (const QString &text : texts)
        trends.push_back(*trends::parseTrend(text).trend);
    return trends;
}

void timeTrends(int columns, bool nanometres, int runs)
{
    simulator::Optics optics;
    const auto rendered = simulator::renderProfile(simulator::lampFromName(QStringLiteral("hgar")), optics, columns);
    profile::ProfileSample sample;
    for (float v : rendered.green)
        sample.values.emplace_back(static_cast<double>(std::round(v * 255)));
    const auto fit = measure::fitCalibration({{0, 380}, {1000, 380 + 0.625 * 1000}}, 1);
    const auto size = static_cast<std::size_t>(columns);
    const trends::TrendAxis axis = nanometres ? trends::TrendAxis::wavelengths(*fit.calibration, 0, size)
                                              : trends::TrendAxis::columns(0, size);
    const auto trends = tenTrends(nanometres);
    const std::string line = profile::sampleLine(profile::OutputFormat::Csv, sample);
    std::size_t present = 0;
    const double ms = bench::medianMs(runs, [&] {
        const auto values = trends::trendValues(trends, axis, measure::toProfile(sample.values));
        const std::string withTrends = profile::withTrends(profile::OutputFormat::Csv, line, trends, values);
        present = static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [](auto v) { return v.has_value(); }));
        if (withTrends.size() < line.size())
            std::abort();
    });
    std::printf("%5d columns, %-7s  10 trends (%zu with a value): %.4f ms per profile  (goal <= 0.1)\n", columns,
                nanometres ? "nm" : "columns", present, ms);
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = bench::optionValue(argc, argv, "--runs=", 2000);
    for (int columns : {321, 1920})
        for (bool nanometres : {false, true})
            timeTrends(columns, nanometres, runs);
    return 0;
}
