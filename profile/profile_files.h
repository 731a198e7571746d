#pragma once

#include "profile/profile_lines.h"

#include <QImage>
#include <QString>

#include <optional>

namespace dunel::profile {

// Saves through a temporary file renamed into place, so a failure leaves
// whatever was at path before, never half a file. Each returns nothing on
// success, else one line saying what failed.
std::optional<QString> saveProfileCsv(const QString &path, const StreamDescription &description,
                                      const ProfileSample &sample);
std::optional<QString> saveFramePng(const QString &path, const QImage &frame);

} // namespace dunel::profile
