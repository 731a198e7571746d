/*
 * Asks for a file name until the user cancels or gives one with an extension the caller can write.
 * The folder of each name picked is remembered for all callers, even if the name is then refused.
 */
#include "profile_window/save_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace dunel::profile_window {
namespace {

// One folder for every save dialog of the run: the user's last choice.
QString &lastFolder()
{
    static QString folder = QDir::homePath();
    return folder;
}

} // namespace

std::optional<QString> formatForName(const QString &fileName, const QStringList &formats)
{
    // Only what follows the last dot counts: "PLOT.PNG" gives "png", while "run.1" gives "1" and
    // is refused unless listed. The formats must be lower case to match.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix.isEmpty())
        return formats.isEmpty() ? std::nullopt : std::optional<QString>(formats.first());
    if (formats.contains(suffix))
        return suffix;
    return std::nullopt;
}

QString askSaveFileName(QWidget *parent, const QString &title, const QString &suggestedName, const QString &filter,
                        const QStringList &formats)
{
    QString start = QDir(lastFolder()).filePath(suggestedName);
    for (;;) {
        QString name = QFileDialog::getSaveFileName(parent, title, start, filter);
        if (name.isEmpty())
            return {};
        lastFolder() = QFileInfo(name).absolutePath();
        if (formats.isEmpty())
            return name;
        const auto format = formatForName(name, formats);
        // With png first in the list, "plot" becomes "plot.png"; "plot.PNG" is returned as typed.
        if (format && QFileInfo(name).suffix().isEmpty())
            name += QLatin1Char('.') + *format;
        if (format)
            return name;
        QMessageBox::warning(parent, title,
                             QStringLiteral("%1: .%2 is not a format this can be saved in; use one of .%3.")
                                 .arg(QFileInfo(name).fileName(), QFileInfo(name).suffix(),
                                      formats.join(QStringLiteral(", ."))));
        // The dialog reopens on the refused name, ready to be corrected.
        start = name;
    }
}

} // namespace dunel::profile_window
