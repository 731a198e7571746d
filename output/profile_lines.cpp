#include "output/profile_lines.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace dunel::profile {
namespace {

// Room for the longest shortest-double text ("-2.2250738585072014e-308").
constexpr std::size_t longestNumber = 24;

// Shortest text that reads back as the same double: exact, and short for the
// whole numbers a one-row profile gives. Those are written digit by digit, the
// same text several times faster: a recording writes 321 of them per tick.
char *writeNumber(char *at, char *end, double value)
{
    if (value >= 0 && value < 1000 && value == static_cast<double>(static_cast<int>(value))) {
        const int whole = static_cast<int>(value);
        if (whole >= 100)
            *at++ = static_cast<char>('0' + whole / 100);
        if (whole >= 10)
            *at++ = static_cast<char>('0' + whole / 10 % 10);
        *at++ = static_cast<char>('0' + whole % 10);
        return at;
    }
    return std::to_chars(at, end, value).ptr;
}

// Comma-separated, each the shortest text that reads back as the same double.
std::string numberList(const std::vector<double> &values)
{
    std::string out(values.size() * (longestNumber + 1), '\0');
    char *at = out.data();
    char *const end = out.data() + out.size();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            *at++ = ',';
        at = std::to_chars(at, end, values[i]).ptr;
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}

// Appends the values: CSV puts a comma before each and leaves a missing one
// empty; JSON puts commas between them and writes null.
void appendValues(std::string &out, const std::vector<std::optional<double>> &values, OutputFormat format)
{
    const bool csv = format == OutputFormat::Csv;
    const std::size_t start = out.size();
    out.resize(start + values.size() * (longestNumber + 1));
    char *at = out.data() + start;
    char *const end = out.data() + out.size();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (csv || i > 0)
            *at++ = ',';
        if (values[i]) {
            at = writeNumber(at, end, *values[i]);
        } else if (!csv) {
            std::memcpy(at, "null", 4);
            at += 4;
        }
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

// Microseconds: enough to see how evenly the lines came.
void appendSeconds(std::string &out, std::chrono::nanoseconds since)
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    char buffer[32];
    char *end = std::to_chars(buffer, buffer + sizeof buffer, us / 1000000).ptr;
    *end++ = '.';
    long long fraction = us % 1000000;
    for (int i = 5; i >= 0; --i, fraction /= 10)
        end[i] = static_cast<char>('0' + fraction % 10);
    out.append(buffer, end + 6);
}

// Metadata comes from devices and users: one line each, whatever they hold.
std::string oneLine(const QString &text)
{
    QString line = text;
    for (QChar &c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    return line.toStdString();
}

std::string jsonString(const QString &text)
{
    std::string out = "\"";
    for (const char c : text.toStdString()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// The radiometric modes' keys and the wavelength axis, each after a comma.
std::string jsonExtra(const HeaderExtras &d)
{
    std::string out;
    for (const auto &[key, value] : d.lines)
        out += ",\"" + key + "\":" + jsonString(value);
    if (!d.wavelengthsNm.empty()) {
        out += ",\"wavelength_nm\":[";
        out += numberList(d.wavelengthsNm);
        out += "]";
    }
    return out;
}

std::string jsonHeader(const StreamDescription &d, const HeaderExtras &extras)
{
    const ProfileRegion &r = d.region;
    return "{\"program\":\"dunel\",\"version\":" + jsonString(programVersion()) + ",\"device\":"
           + jsonString(d.deviceName) + ",\"node\":" + jsonString(d.devicePath) + ",\"format\":" + jsonString(d.format)
           + ",\"row\":" + std::to_string(r.row) + ",\"band\":" + std::to_string(r.band) + ",\"first_column\":"
           + std::to_string(r.firstColumn) + ",\"last_column\":" + std::to_string(r.lastColumn) + ",\"channel\":\""
           + channelName(r.channel).toStdString() + "\"" + jsonExtra(extras) + "}\n";
}

std::string csvLine(const ProfileSample &s)
{
    std::string out;
    out.reserve(64 + 8 * s.values.size());
    out += utcTimestamp(s.time);
    out += ',';
    appendSeconds(out, s.sinceFirst);
    out += ',';
    if (s.sequence)
        out += std::to_string(*s.sequence);
    appendValues(out, s.values, OutputFormat::Csv);
    out += '\n';
    return out;
}

std::string jsonLine(const ProfileSample &s)
{
    std::string out;
    out.reserve(96 + 8 * s.values.size());
    out += "{\"time\":\"" + utcTimestamp(s.time) + "\",\"seconds\":";
    appendSeconds(out, s.sinceFirst);
    out += ",\"sequence\":";
    out += s.sequence ? std::to_string(*s.sequence) : std::string("null");
    // Lines of trends alone (--trends-only) carry no values; a profile
    // always has a column.
    if (!s.values.empty()) {
        out += ",\"values\":[";
        appendValues(out, s.values, OutputFormat::JsonLines);
        out += "]";
    }
    out += "}\n";
    return out;
}

} // namespace

std::string streamHeader(OutputFormat format, const StreamDescription &description, const HeaderExtras &extras)
{
    if (format == OutputFormat::Csv)
        return csvMetadata(description, extras) + csvColumnHeader(description.region);
    return jsonHeader(description, extras);
}

std::string csvMetadata(const StreamDescription &d, const HeaderExtras &extras)
{
    const ProfileRegion &r = d.region;
    std::string out;
    out += csvMetadataLine("program", QStringLiteral("dunel ") + programVersion());
    out += csvMetadataLine("device", d.deviceName);
    out += csvMetadataLine("node", d.devicePath);
    out += csvMetadataLine("format", d.format);
    out += "# row: " + std::to_string(r.row) + "\n";
    out += "# band: " + std::to_string(r.band) + "\n";
    out += "# columns: " + std::to_string(r.firstColumn) + "-" + std::to_string(r.lastColumn) + "\n";
    out += "# channel: " + channelName(r.channel).toStdString() + "\n";
    for (const auto &[key, value] : extras.lines)
        out += csvMetadataLine(key.c_str(), value);
    if (!extras.wavelengthsNm.empty())
        out += "# wavelength_nm: " + numberList(extras.wavelengthsNm) + "\n";
    return out;
}

std::string csvColumnHeader(const ProfileRegion &r)
{
    std::string out = "time,seconds,sequence";
    for (int column = r.firstColumn; column <= r.lastColumn; ++column)
        out += "," + std::to_string(column);
    out += "\n";
    return out;
}

std::string csvMetadataLine(const char *key, const QString &value)
{
    return "# " + std::string(key) + ": " + oneLine(value) + "\n";
}

std::string sampleLine(OutputFormat format, const ProfileSample &sample)
{
    return format == OutputFormat::Csv ? csvLine(sample) : jsonLine(sample);
}

// Written out by hand from the calendar date: gmtime_r and snprintf cost
// more than the rest of a line, a hundred times a second.
std::string utcTimestamp(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(time);
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss clock{ms - day};
    std::string out = "0000-00-00T00:00:00.000Z";
    const auto put = [&out](std::size_t at, int digits, long long value) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, 4, static_cast<int>(date.year()));
    put(5, 2, static_cast<unsigned>(date.month()));
    put(8, 2, static_cast<unsigned>(date.day()));
    put(11, 2, clock.hours().count());
    put(14, 2, clock.minutes().count());
    put(17, 2, clock.seconds().count());
    put(20, 3, clock.subseconds().count());
    return out;
}

QString programVersion()
{
    return QStringLiteral(DUNEL_VERSION);
}

} // namespace dunel::profile
