#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace dunel::spectrum {

// A spectrum file that cannot be read: which file, which line (1-based; 0
// when the fault is the file as a whole, such as one that cannot be opened),
// and why. what() is "FILE:LINE: REASON", one line for stderr.
class SpectrumReadError : public std::runtime_error {
public:
    SpectrumReadError(std::string file, std::size_t line, std::string reason);

    const std::string &file() const noexcept { return file_; }
    std::size_t line() const noexcept { return line_; }
    const std::string &reason() const noexcept { return reason_; }

private:
    std::string file_;
    std::size_t line_;
    std::string reason_;
};

} // namespace dunel::spectrum
