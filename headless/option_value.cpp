/*
 * Finds an option's value in either spelling: '--row=5' gives '5' and leaves the index alone,
 * '--row 5' advances it.
 */
#include "headless/option_value.h"

namespace dunel::profile {

std::optional<QByteArray> optionValue(const QByteArrayList &arguments, qsizetype &at)
{
    const QByteArray &option = arguments[at];
    if (const qsizetype equals = option.indexOf('='); equals >= 0)
        return option.mid(equals + 1);
    if (at + 1 < arguments.size())
        return arguments[++at];
    return std::nullopt;
}

} // namespace dunel::profile
