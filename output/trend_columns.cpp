/*
 * Adds trend results to header and sample lines that are already formatted, by cutting off the
 * line's ending, appending the trend fields and closing it again. Header and samples need the same
 * trends in the same order, since CSV matches values to names by position alone.
 */
#include "output/trend_columns.h"

#include <charconv>

namespace dunel::profile {
namespace {

void appendNumber(std::string &out, double value)
{
    char text[32];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The grammar lets a trend's text hold no quote, backslash or comma, so it
// goes into CSV and JSON as it is.
std::string name(const trends::Trend &trend)
{
    return trend.text.toStdString();
}

} // namespace

std::string withTrendColumns(OutputFormat format, std::string header, const std::vector<trends::Trend> &trends,
                             const trends::TrendAxis &axis)
{
    if (header.size() < 2 || header.back() != '\n')
        return header;
    if (format == OutputFormat::Csv) {
        header.pop_back();
        // In "# a: b\ntime,1" the last newline is at 6, so the unit line goes in at 7, between the
        // metadata and the column names.
        const std::size_t columnLine = header.rfind('\n') + 1; // 0 when there is no metadata
        header.insert(columnLine, std::string("# trend unit: ") + axis.unitName() + "\n");
        for (const auto &trend : trends)
            header += "," + name(trend);
        return header + "\n";
    }
    std::string list;
    for (const auto &trend : trends)
        list += (list.empty() ? "\"" : ",\"") + name(trend) + "\"";
    header.resize(header.size() - 2); // "}\n"
    return header + ",\"trends\":[" + list + "],\"trend_unit\":\"" + axis.unitName() + "\"}\n";
}

// The line must end in a newline for CSV, or a brace and newline for JSON, as it is cut without a
// check. A missing value keeps its comma in CSV: 1.5 and none add ",1.5,".
std::string withTrends(OutputFormat format, std::string line, const std::vector<trends::Trend> &trends,
                       const std::vector<std::optional<double>> &values)
{
    if (format == OutputFormat::Csv) {
        line.pop_back(); // '\n'
        for (const auto &value : values) {
            line += ',';
            if (value)
                appendNumber(line, *value);
        }
        return line + "\n";
    }
    line.resize(line.size() - 2); // "}\n"
    line += ",\"trends\":{";
    for (std::size_t i = 0; i < trends.size() && i < values.size(); ++i) {
        line += (i == 0 ? "\"" : ",\"") + name(trends[i]) + "\":";
        if (values[i])
            appendNumber(line, *values[i]);
        else
            line += "null";
    }
    return line + "}}\n";
}

std::string trendsOnlyHeader(OutputFormat format, const StreamDescription &description)
{
    if (format == OutputFormat::Csv)
        return csvMetadata(description) + "time,seconds,sequence\n";
    // The JSON header gives the column range but lists no value columns, so it needs no separate
    // form.
    return streamHeader(format, description);
}

} // namespace dunel::profile
