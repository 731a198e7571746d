#pragma once

// What every spectrum reader shares: a file's text, its lines, its numbers.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dunel::spectrum {

// The file's bytes; SpectrumReadError (line 0) if it cannot be read or is
// larger than a spectrum file can sensibly be (64 MiB).
std::string readTextFile(const std::filesystem::path &path);

// The text split at \n, a trailing \r dropped from each line.
std::vector<std::string_view> splitLines(std::string_view text);

// A decimal number in C locale ("1.5", "-2e-3", "+4"); nothing for anything
// else, including trailing characters, "nan" and "inf".
std::optional<double> parseNumber(std::string_view text);

std::string_view trimmed(std::string_view text);

} // namespace dunel::spectrum
