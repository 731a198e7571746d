#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <optional>

namespace dunel::profile {

// The value of the option at arguments[at]: what follows its first '=' or,
// without one, the next argument, which `at` then moves onto. Nothing where
// the option has no '=' and is the last argument. The commands' option
// readers all take a value this way.
std::optional<QByteArray> optionValue(const QByteArrayList &arguments, qsizetype &at);

} // namespace dunel::profile
