/*
 * Turns a stream description and its samples into text, either CSV with # metadata lines or one
 * JSON object per line. streamHeader() and sampleLine() pick the format and return text that ends
 * in a newline, so the pieces can be written one after another. A sample's values carry no column
 * numbers: they match the header by position, so there has to be one entry per column of the
 * region, empty ones included.
 */
#include "profile/profile_lines.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace dunel::profile {
namespace {

// Shortest text that reads back as the same double: exact, and short for
// the whole numbers a one-row red profile gives.
void appendNumber(std::string &out, double value)
{
    // The shortest exact form of a double takes at most 24 characters, so 32 suffice and result.ec
    // needs no check.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Cuts to whole milliseconds instead of rounding: 12.3456 s becomes 12.345. The padding keeps 5007
// ms as 5.007, not 5.7. The duration must not be negative, or the remainder would bring its own
// minus sign.
void appendSeconds(std::string &out, std::chrono::nanoseconds since)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    out += buffer;
}

// Metadata comes from devices and users: one line each, whatever they hold.
std::string oneLine(const QString &text)
{
    QString line = text;
    // A line break inside a device name would otherwise start a new line without the leading #,
    // which a reader would take for data.
    for (QChar &c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    return line.toStdString();
}

std::string jsonString(const QString &text)
{
    std::string out = "\"";
    for (const char c : text.toStdString()) {
        // Where char is signed, the bytes of a non-ASCII UTF-8 character are negative and would
        // pass for control characters; as unsigned they are copied unchanged.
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

std::string csvHeader(const StreamDescription &d)
{
    const ProfileRegion &r = d.region;
    std::string out;
    out += "# program: dunel " + programVersion().toStdString() + "\n";
    out += "# device: " + oneLine(d.deviceName) + "\n";
    out += "# node: " + oneLine(d.devicePath) + "\n";
    out += "# format: " + oneLine(d.format) + "\n";
    out += "# row: " + std::to_string(r.row) + "\n";
    out += "# band: " + std::to_string(r.band) + "\n";
    out += "# columns: " + std::to_string(r.firstColumn) + "-" + std::to_string(r.lastColumn) + "\n";
    out += "# channel: " + channelName(r.channel).toStdString() + "\n";
    out += "time,seconds,sequence";
    // Both ends count: a region from 10 to 12 adds ",10,11,12".
    for (int column = r.firstColumn; column <= r.lastColumn; ++column)
        out += "," + std::to_string(column);
    out += "\n";
    return out;
}

std::string jsonHeader(const StreamDescription &d)
{
    const ProfileRegion &r = d.region;
    return "{\"program\":\"dunel\",\"version\":" + jsonString(programVersion()) + ",\"device\":"
           + jsonString(d.deviceName) + ",\"node\":" + jsonString(d.devicePath) + ",\"format\":" + jsonString(d.format)
           + ",\"row\":" + std::to_string(r.row) + ",\"band\":" + std::to_string(r.band) + ",\"first_column\":"
           + std::to_string(r.firstColumn) + ",\"last_column\":" + std::to_string(r.lastColumn) + ",\"channel\":\""
           + channelName(r.channel).toStdString() + "\"}\n";
}

std::string csvLine(const ProfileSample &s)
{
    std::string out = utcTimestamp(s.time);
    out += ',';
    appendSeconds(out, s.sinceFirst);
    out += ',';
    // A missing sequence or value leaves its field empty but keeps the comma, so later fields stay
    // under their headings.
    if (s.sequence)
        out += std::to_string(*s.sequence);
    for (const auto &value : s.values) {
        out += ',';
        if (value)
            appendNumber(out, *value);
    }
    out += '\n';
    return out;
}

std::string jsonLine(const ProfileSample &s)
{
    std::string out = "{\"time\":\"" + utcTimestamp(s.time) + "\",\"seconds\":";
    appendSeconds(out, s.sinceFirst);
    out += ",\"sequence\":";
    out += s.sequence ? std::to_string(*s.sequence) : std::string("null");
    out += ",\"values\":[";
    for (std::size_t i = 0; i < s.values.size(); ++i) {
        if (i > 0)
            out += ',';
        // null holds the place of a missing value, so an entry's index still gives its column.
        if (s.values[i])
            appendNumber(out, *s.values[i]);
        else
            out += "null";
    }
    out += "]}\n";
    return out;
}

} // namespace

std::string streamHeader(OutputFormat format, const StreamDescription &description)
{
    return format == OutputFormat::Csv ? csvHeader(description) : jsonHeader(description);
}

std::string sampleLine(OutputFormat format, const ProfileSample &sample)
{
    return format == OutputFormat::Csv ? csvLine(sample) : jsonLine(sample);
}

std::string utcTimestamp(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // Rounds down, before 1970 too: at -1 ms the second is -1 and the fraction (-1 + 1000) % 1000
    // = 999, giving 23:59:59.999 of the day before.
    const auto ms = floor<milliseconds>(time);
    const std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(ms));
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>((ms.time_since_epoch().count() % 1000 + 1000) % 1000));
    return buffer;
}

QString programVersion()
{
    return QStringLiteral(DUNEL_VERSION);
}

} // namespace dunel::profile
