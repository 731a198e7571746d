/*
 * Takes a file to its bytes, the bytes to lines and a piece of a line to a number. The lines and
 * trimmed pieces are views into the caller's text, which has to outlive them. A file that cannot
 * be read throws, while text that is no number gives an empty result.
 */
#include "spectrum/text_input.h"

#include "spectrum/read_error.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace dunel::spectrum {

namespace {
constexpr std::uintmax_t largestFile = 64u << 20;
}

std::string readTextFile(const std::filesystem::path &path)
{
    const std::string name = path.string();
    std::error_code error;
    // On Linux a directory can open as a stream and fail only when read, so it is ruled out first.
    if (std::filesystem::is_directory(path, error))
        throw SpectrumReadError(name, 0, "is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SpectrumReadError(name, 0, std::string("cannot be opened: ") + std::strerror(errno));
    const auto size = std::filesystem::file_size(path, error);
    // Tested before the read, so an oversized file is not loaded; exactly 64 MiB still passes.
    if (!error && size > largestFile)
        throw SpectrumReadError(name, 0, "is larger than 64 MiB, too large for a spectrum");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw SpectrumReadError(name, 0, "cannot be read");
    return text;
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    // A final newline opens no extra line: "a\r\nb\n" gives "a" and "b". Blank lines in between
    // are kept, which leaves the line count usable for error positions.
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<double> parseNumber(std::string_view text)
{
    // std::from_chars does not accept a leading plus.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars succeeds on a numeric prefix and on "inf", so its error code alone is not enough;
    // "1e999" fails as out of range.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

} // namespace dunel::spectrum
