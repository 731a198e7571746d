#pragma once

#include "measure/measurement.h"
#include "sampling/profile_sampling.h"

#include <QColor>
#include <QString>
#include <QStringList>

namespace dunel::profile_window {

// The channel selector's entries, in ChannelChoice order.
QStringList channelChoiceLabels();
// "Red", ... "Max of R, G, B": a trace's name in the plot.
QString channelLabel(profile::Channel channel);
// The result selector's entries in ResultKind order, and the value axis's name.
QStringList resultLabels();
QString resultLabel(measure::ResultKind kind);
QColor traceColour(profile::Channel channel);
// Two decimals (four significant digits below 1), or a dash for a column
// without a value.
QString valueText(double value);

} // namespace dunel::profile_window
