#pragma once

#include "headless/parsed_command.h"
#include "headless/profile_options.h"

#include <QByteArrayList>
#include <QString>

namespace dunel::profile {

// What `dunel calibrate` was asked to do. The source, camera format,
// controls and region are read as `dunel profile` reads them; the columns
// default to the whole width of the frame and the channel to the maximum of
// the three, which shows every line whatever its colour.
struct CalibrateOptions {
    ProfileOptions shared;
    bool columnsGiven = false;
    bool channelGiven = false;
    QString lamp;
    int frames = 10; // averaged before the peaks are found
    bool save = false;
    bool json = false;
};

using CalibrateCommand = ParsedCommand<CalibrateOptions>;

CalibrateCommand parseCalibrateArguments(const QByteArrayList &arguments);

QString calibrateUsage();

} // namespace dunel::profile
