/*
 * Shrinks a button's caption font one pixel at a time until the text fits the width its style
 * leaves for contents.
 */
#include "classic/caption_fit.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace dunel::classic {

QFont fontFitting(const QFont &font, const QString &text, int width)
{
    constexpr int smallest = 6;
    QFont fitted = font;
    // A font sized in points has a pixelSize() of -1; its line height then serves as the starting
    // count.
    int size = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
    while (QFontMetrics(fitted).horizontalAdvance(text) > width && size > smallest)
        fitted.setPixelSize(--size);
    return fitted;
}

void fitCaption(QPushButton &button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const int room = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width();
    button.setFont(fontFitting(button.font(), button.text(), room));
}

} // namespace dunel::classic
