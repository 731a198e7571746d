#pragma once

#include <QString>

#include <optional>

namespace dunel::capture {

// Why path cannot be opened as a video capture device, or nothing when it
// can: it must exist, be a character device, answer V4L2's capability query
// and offer video capture.
std::optional<QString> captureNodeProblem(const QString &path);

} // namespace dunel::capture
