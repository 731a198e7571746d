/*
 * Supplies the names, colours and number texts the window shows for channels, results and values.
 * The selectors' lists double as lookup tables indexed by enum value, so their order has to follow
 * the enums.
 */
#include "profile_window/window_labels.h"

#include <cmath>

namespace dunel::profile_window {

QStringList channelChoiceLabels()
{
    return {QStringLiteral("Red"),  QStringLiteral("Green"),          QStringLiteral("Blue"),
            QStringLiteral("Luma"), QStringLiteral("Max of R, G, B"), QStringLiteral("Red, green and blue")};
}

QString channelLabel(profile::Channel channel)
{
    // The single channels come first among the choices, in Channel order.
    return channelChoiceLabels().at(static_cast<int>(channel));
}

QStringList resultLabels()
{
    return {QStringLiteral("Signal"), QStringLiteral("Transmittance (%)"), QStringLiteral("Absorbance")};
}

QString resultLabel(measure::ResultKind kind)
{
    return resultLabels().at(static_cast<int>(kind));
}

QColor traceColour(profile::Channel channel)
{
    switch (channel) {
    case profile::Channel::Red:
        return QColor(220, 0, 0);
    case profile::Channel::Green:
        return QColor(0, 160, 0);
    case profile::Channel::Blue:
        return QColor(0, 60, 230);
    case profile::Channel::Luma:
        return QColor(40, 40, 40);
    case profile::Channel::Max:
        return QColor(120, 0, 160);
    }
    // For a value that is none of the enumerators, such as a cast number.
    return Qt::black;
}

// The size decides the format whatever the sign: 545.214 gives "545.21", -3 gives "-3.00" and
// 0.0123456 gives "0.01235".
QString valueText(double value)
{
    if (!measure::hasValue(value))
        return QStringLiteral("–");
    // Linear signal and irradiance are fractions of 1: their digits are
    // after the point.
    return std::abs(value) >= 1 ? QString::number(value, 'f', 2) : QString::number(value, 'g', 4);
}

} // namespace dunel::profile_window
