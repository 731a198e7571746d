#pragma once

#include <QFont>
#include <QString>

class QPushButton;

namespace dunel::classic {

// font, or the largest smaller pixel size of it in which text is at most
// width pixels wide (never below a few pixels).
QFont fontFitting(const QFont &font, const QString &text, int width);

// Gives a button whose stored size is too narrow for its caption in the
// window's font a smaller font, measured against the room its style leaves
// for the caption; a caption that fits keeps the window's font.
void fitCaption(QPushButton &button);

} // namespace dunel::classic
