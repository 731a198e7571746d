#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace dunel::capture {

// Why a --source argument cannot be used, in one line, or nothing when it
// can: "test"; "spectrum:LAMP[,KEY=VALUE...]" with settings the simulated
// spectrometer takes; a character device that is a V4L2 capture node; a
// picture or video file (probed: decoded or prerolled). The argument is the
// system's bytes. Anything else is told with what would do.
std::optional<QString> sourceProblem(const QByteArray &argument);

} // namespace dunel::capture
