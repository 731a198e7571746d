#pragma once

#include <QString>

class QLineEdit;

namespace dunel::classic {

// Shows in place that an entry's value was refused, without a box per
// keystroke: a red frame, and the reason as the tooltip.
void markRefused(QLineEdit &entry, const QString &reason);
void clearRefused(QLineEdit &entry);
bool isMarkedRefused(const QLineEdit &entry);

} // namespace dunel::classic
