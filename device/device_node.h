#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace dunel::capture {

// Why path cannot be opened as a video capture device, or nothing when it
// can: it must exist, be a character device, answer V4L2's capability query
// and offer video capture. The path is the system's bytes: a file name need
// not be valid text.
std::optional<QString> captureNodeProblem(const QByteArray &path);

} // namespace dunel::capture
