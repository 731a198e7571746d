/*
 * Gives the commands their two ways out: messages go to stderr through Said, which hands the exit
 * code back so that a caller can report and return in one expression, and results go to standard
 * output or a file.
 */
#include "spectrum_commands/command_output.h"

#include "headless/command_runner.h"
#include "instrument/shared_store.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace dunel::spectrum_commands {

int Said::fail(int code, const QString &message) const
{
    profile::sayLine(commandName(kind), message);
    return code;
}

QString keyText(const instrument::InstrumentKey &key)
{
    return QStringLiteral("\"%1\" at %2x%3").arg(key.device).arg(key.frameSize.width()).arg(key.frameSize.height());
}

std::optional<instrument::InstrumentStore> openStore(const Said &said)
{
    QString notice;
    auto opened = instrument::openInstrumentStore(instrument::InstrumentStore::defaultFileName(),
                                                  instrument::oldWindowSettingsFile(), &notice);
    // A notice does not stop the command, so the code returned is dropped; a failure may still
    // follow it.
    if (!notice.isEmpty())
        said.fail(0, notice);
    if (!opened.store)
        said.fail(exitFailure, opened.error);
    return std::move(opened.store);
}

QString writeOutput(const QByteArray &output, const std::string &text)
{
    if (output.isEmpty()) {
        // Output is buffered, so a full disk may show only at the flush.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            return QStringLiteral("cannot write to standard output");
        return {};
    }
    // QSaveFile writes to a temporary file and replaces the target in commit(), which is reached
    // only after a complete write. On a failure an existing file keeps its content.
    QSaveFile file(QFile::decodeName(output));
    if (!file.open(QIODevice::WriteOnly)
        || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(QFile::decodeName(output), file.errorString());
    return {};
}

} // namespace dunel::spectrum_commands
