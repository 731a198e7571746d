#pragma once

#include "headless/exit_status.h"
#include "instrument/instrument_store.h"
#include "spectrum_commands/measure_options.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace dunel::spectrum_commands {

using profile::exitBadOption;
using profile::exitFailure;

// Says a command's lines on stderr, "dunel NAME: message", and gives the code.
struct Said {
    MeasureKind kind;
    int fail(int code, const QString &message) const;
};

// "\"Simulated spectrometer\" at 640x480".
QString keyText(const instrument::InstrumentKey &key);

// The store as the commands share it, or nothing after the line that says
// why not (a notice, such as old calibrations carried over, is said too).
std::optional<instrument::InstrumentStore> openStore(const Said &said);

// The text to the file, whole or not at all, or to standard output when the
// name is empty; the reason when it could not be written.
QString writeOutput(const QByteArray &output, const std::string &text);

} // namespace dunel::spectrum_commands
