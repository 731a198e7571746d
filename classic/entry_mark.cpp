/*
 * Records on the entry itself, as a dynamic property, whether its value was refused, so callers
 * keep no state of their own.
 */
#include "classic/entry_mark.h"

#include <QLineEdit>
#include <QVariant>

namespace dunel::classic {
namespace {
constexpr const char *refusedProperty = "dunelRefused";
}

void markRefused(QLineEdit &entry, const QString &reason)
{
    entry.setProperty(refusedProperty, true);
    entry.setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid red; }"));
    entry.setToolTip(reason);
}

void clearRefused(QLineEdit &entry)
{
    // Leaves a style sheet or tooltip set elsewhere alone when the entry carries no mark; a
    // property never set reads as false.
    if (!isMarkedRefused(entry))
        return;
    entry.setProperty(refusedProperty, false);
    entry.setStyleSheet(QString());
    entry.setToolTip(QString());
}

bool isMarkedRefused(const QLineEdit &entry)
{
    return entry.property(refusedProperty).toBool();
}

} // namespace dunel::classic
