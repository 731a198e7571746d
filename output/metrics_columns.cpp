/*
 * Adds colour metrics to lines that are already formatted. The sample's values are paired with
 * wavelengths from the calibration, made into a spectrum and measured; the results are then
 * spliced in before the line's end, as CSV fields or as a JSON object. withMetricColumns() does
 * the same for the header, and both must agree on the order of the names.
 */
#include "output/metrics_columns.h"

#include "colour/colour_metrics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <optional>

namespace dunel::profile {

namespace {

// Matched by index with metricValues(): a change to the order or number here needs the same change
// there.
constexpr const char *names[] = {"x", "y", "u_prime", "v_prime", "cct_k", "duv", "cri_ra", "peak_nm"};

std::array<std::optional<double>, 8> metricValues(const colour::ColourMetrics &m)
{
    const auto get = [](const auto &from, auto f) { return from ? std::optional<double>(f(*from)) : std::nullopt; };
    return {get(m.xy, [](const auto &c) { return c.x; }),       get(m.xy, [](const auto &c) { return c.y; }),
            get(m.uvPrime, [](const auto &c) { return c.u; }),  get(m.uvPrime, [](const auto &c) { return c.v; }),
            get(m.cct, [](const auto &c) { return c.kelvin; }), get(m.cct, [](const auto &c) { return c.duv; }),
            get(m.rendering, [](const auto &r) { return r.ra; }), get(m.peak, [](const auto &p) { return p.peakNm; })};
}

colour::ColourMetrics metricsOf(const ProfileSample &sample, const ProfileRegion &region,
                                const measure::Calibration &calibration)
{
    std::vector<double> nm, values;
    for (std::size_t i = 0; i < sample.values.size(); ++i) {
        // Skipped in both lists, so wavelengths and values stay paired; the index still counts the
        // gap. With firstColumn 100, entry 3 is read at column 103 even if entry 2 is missing.
        if (!sample.values[i])
            continue;
        nm.push_back(calibration.wavelengthAt(region.firstColumn + static_cast<double>(i)));
        values.push_back(*sample.values[i]);
    }
    // A calibration that falls along the columns, say 700 to 400 nm, is turned round to rise,
    // values included.
    if (nm.size() >= 2 && nm.front() > nm.back()) {
        std::reverse(nm.begin(), nm.end());
        std::reverse(values.begin(), values.end());
    }
    colour::ColourMetrics none;
    try {
        return colour::colourMetrics(spectrum::Spectrum(std::move(nm), std::move(values)));
    } catch (const spectrum::InvalidSpectrum &invalid) {
        // An unusable spectrum does not stop the stream: the line goes out with the cause among
        // its notes, which only JSON carries.
        none.notes.push_back(std::string("no spectrum: ") + invalid.what());
        return none;
    }
}

} // namespace

std::span<const char *const> metricColumnNames()
{
    return names;
}

std::string withMetricColumns(OutputFormat format, std::string header)
{
    // JSON lines name their metrics themselves, so that header passes unchanged.
    if (format != OutputFormat::Csv || header.empty() || header.back() != '\n')
        return header;
    header.pop_back();
    for (const char *name : names)
        header += std::string(",") + name;
    return header + "\n";
}

std::string withMetrics(OutputFormat format, std::string line, const ProfileSample &sample, const ProfileRegion &region,
                        const measure::Calibration &calibration)
{
    const colour::ColourMetrics m = metricsOf(sample, region, calibration);
    const auto values = metricValues(m);
    if (format == OutputFormat::Csv) {
        line.pop_back(); // '\n'
        for (const auto &value : values) {
            line += ',';
            // The comma is written either way, so a missing metric leaves an empty field and the
            // later ones keep their columns.
            if (value) {
                char text[32];
                line.append(text, std::to_chars(text, text + sizeof text, *value).ptr);
            }
        }
        return line + "\n";
    }
    QJsonObject metrics;
    for (std::size_t i = 0; i < values.size(); ++i)
        metrics[QLatin1String(names[i])] = values[i] ? QJsonValue(*values[i]) : QJsonValue(QJsonValue::Null);
    QJsonArray notes;
    for (const auto &note : m.notes)
        notes.append(QString::fromStdString(note));
    metrics[QLatin1String("notes")] = notes;
    // The line is one object ending in "}\n": the metrics go in before it.
    line.resize(line.size() - 2);
    // The leading comma needs an object that already has a member: {"a":1} becomes
    // {"a":1,"metrics":{...}}.
    return line + ",\"metrics\":" + QJsonDocument(metrics).toJson(QJsonDocument::Compact).toStdString() + "}\n";
}

} // namespace dunel::profile
