#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace dunel::profile_window {

// The format a file name's extension picks among those a save can write
// (lower case, without the dot): the extension itself when it is one of
// them, the first of them when the name has none, nothing when it is one
// the save cannot write ("x.jpg" for a plot is refused, never written as
// PNG under that name).
std::optional<QString> formatForName(const QString &fileName, const QStringList &formats);

// Asks for a file to save to. Opens in the folder of the last file chosen in
// this run (the home folder at first) with suggestedName. With formats, a
// name without an extension gets the first, and one with an extension none
// of them has is refused in a message and asked for again. Empty: cancelled.
QString askSaveFileName(QWidget *parent, const QString &title, const QString &suggestedName, const QString &filter,
                        const QStringList &formats = {});

} // namespace dunel::profile_window
