/*
 * Builds the one-line message for an unreadable spectrum and keeps its parts for callers to query.
 */
#include "spectrum/read_error.h"

namespace dunel::spectrum {

namespace {

std::string located(const std::string &file, std::size_t line, const std::string &reason)
{
    std::string text = file;
    if (line > 0)
        text += ":" + std::to_string(line);
    // A reason is one line whatever the file held.
    std::string oneLine = reason;
    for (char &c : oneLine) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text + ": " + oneLine;
}

} // namespace

// The base class is initialised first, so located() reads the strings before they are moved into
// the members.
SpectrumReadError::SpectrumReadError(std::string file, std::size_t line, std::string reason)
    : std::runtime_error(located(file, line, reason)), file_(std::move(file)), line_(line), reason_(std::move(reason))
{
}

} // namespace dunel::spectrum
