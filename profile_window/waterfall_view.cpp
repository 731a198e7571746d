#include "profile_window/waterfall_view.h"

#include <QPainter>

namespace dunel::profile_window {

WaterfallView::WaterfallView(const measure::Waterfall &waterfall, QWidget *parent)
    : QWidget(parent)
    , waterfall_(waterfall)
{
    setObjectName(QStringLiteral("waterfall"));
    setMinimumHeight(40);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void WaterfallView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QImage image = waterfall_.image();
    if (image.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // The rows not yet filled stay black below the ones that are.
    const double rowHeight = static_cast<double>(height()) / waterfall_.depth();
    const QRectF filled(0, 0, width(), rowHeight * image.height());
    painter.drawImage(filled, image);
    painter.fillRect(QRectF(0, filled.height(), width(), height() - filled.height()), Qt::black);
}

} // namespace dunel::profile_window
