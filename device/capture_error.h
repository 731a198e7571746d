#pragma once

#include <stdexcept>

namespace dunel::capture {

// Raised by an operation that cannot do what it was asked (a driver index out
// of range, a device the operation needs but cannot use). Faults that happen
// later, on the streaming thread (a camera unplugged mid-stream), arrive as a
// failed signal instead, because no caller is waiting for them.
class CaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace dunel::capture
