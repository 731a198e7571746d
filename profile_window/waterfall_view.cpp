/*
 * Scales the waterfall's image to the widget's height in proportion to its filled rows, between
 * the pixels given by setSpan().
 */
#include "profile_window/waterfall_view.h"

#include <QPainter>

namespace dunel::profile_window {

WaterfallView::WaterfallView(const measure::Waterfall &waterfall, QWidget *parent)
    : QWidget(parent)
    , waterfall_(waterfall)
{
    setObjectName(QStringLiteral("waterfall"));
    setMinimumHeight(40);
    // Qt skips clearing the background for this, so paintEvent() has to fill the whole widget
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void WaterfallView::setSpan(int left, int right)
{
    left_ = left;
    right_ = right;
}

void WaterfallView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage image = waterfall_.image();
    if (image.isNull())
        return;
    // The rows not yet filled stay black below the ones that are.
    const double rowHeight = static_cast<double>(height()) / waterfall_.depth();
    // Both end pixels count: left 10 and right 19 draw 10 pixels wide.
    const int right = right_ < left_ ? width() - 1 : right_;
    painter.drawImage(QRectF(left_, 0, right - left_ + 1, rowHeight * image.height()), image);
}

} // namespace dunel::profile_window
