#pragma once

#include "output/profile_lines.h"
#include "profile_window/profile_model.h"

#include <QDateTime>

#include <string>

namespace dunel::profile_window {

// The '#' lines an export of the window starts with: those `dunel profile`
// starts with (stream is the device and format; the region is the model's),
// then what only the window adds: the traced channels, tilt, processing,
// the held dark and reference, the unit and when it was saved, and where
// the calibration came from (the instrument store's entry: when, from what),
// the units and the tone curve they were made with, and the radiometric
// lines the window adds (whole '#' lines: exposures, response).
std::string exportMetadata(const profile::StreamDescription &stream, const ProfileModel &model,
                           const QDateTime &saved, const QString &calibrationMade = {},
                           const std::string &radiometryLines = {});

} // namespace dunel::profile_window
