/*
 * Shows the latest frame scaled into the widget, with the region over it, and turns a left-button
 * drag into a new region. Painting and mouse handling share one mapping between widget points and
 * frame pixels, so the lines fall where the user dragged. New frames wait for the timer, while
 * region and drag changes ask for a repaint at once. A finished drag is only announced by signal;
 * the drawn region changes when setRegion() is called.
 */
#include "profile_window/frame_view.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace dunel::profile_window {
namespace {

// The frame is shown at most this often: a scaled 1920×1080 picture per
// tick would cost more than the rest of the window together.
constexpr int repaintMs = 250;

// The largest rectangle of the frame's proportions that fits, centred. A 1920×1080 frame in a
// 320×200 widget gets 320×180, starting 10 pixels down. An empty size gives an empty rectangle,
// which the mappings test before dividing.
QRectF shownRect(QSize widget, QSize frame)
{
    if (frame.isEmpty() || widget.isEmpty())
        return {};
    const QSizeF fitted = QSizeF(frame).scaled(QSizeF(widget), Qt::KeepAspectRatio);
    return {QPointF((widget.width() - fitted.width()) / 2, (widget.height() - fitted.height()) / 2), fitted};
}

} // namespace

FrameView::FrameView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frameView"));
    setMinimumSize(160, 90);
    setMouseTracking(false);
    setCursor(Qt::CrossCursor);
    setToolTip(QStringLiteral("Drag along the spectrum to set the region"));
    startTimer(repaintMs);
}

void FrameView::setFrame(const QImage &frame)
{
    frame_ = frame;
    // No update() here: the timer picks the flag up, so frames arriving between two ticks cost one
    // repaint.
    frameChanged_ = true;
}

void FrameView::setRegion(const profile::ProfileRegion &region)
{
    region_ = region;
    update();
}

void FrameView::timerEvent(QTimerEvent *)
{
    // While the view is hidden the flag stays set, so the newest frame is painted at the first
    // tick after it is shown again.
    if (frameChanged_ && isVisible()) {
        frameChanged_ = false;
        update();
    }
}

// The result is not limited to the frame: a point in the margin gives coordinates below zero or
// past the edge, so callers that need a real pixel must clamp it.
QPointF FrameView::toFrame(QPointF p, QSize widget, QSize frame)
{
    const QRectF shown = shownRect(widget, frame);
    if (shown.isEmpty())
        return {};
    return {(p.x() - shown.left()) * frame.width() / shown.width(), (p.y() - shown.top()) * frame.height() / shown.height()};
}

QPointF FrameView::toWidget(QPointF p, QSize widget, QSize frame)
{
    const QRectF shown = shownRect(widget, frame);
    if (shown.isEmpty())
        return {};
    return {shown.left() + p.x() * shown.width() / frame.width(), shown.top() + p.y() * shown.height() / frame.height()};
}

// A drag to the left is swapped first, so both directions give the same region. From (100, 50) to
// (1100, 60) the columns are 100 to 1100, the row is 50 and the tilt 10 / 1000 = 0.01 rows per
// column. The tilt is rounded to four decimals, and a drag with no width gets 0.
profile::ProfileRegion FrameView::dragged(QPointF from, QPointF to, const profile::ProfileRegion &base)
{
    profile::ProfileRegion region = base;
    if (to.x() < from.x())
        std::swap(from, to);
    region.firstColumn = std::max(0, static_cast<int>(std::floor(from.x())));
    region.lastColumn = std::max(region.firstColumn, static_cast<int>(std::floor(to.x())));
    region.row = std::max(0, static_cast<int>(std::floor(from.y())));
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    region.tilt = dx > 0 && std::abs(dy) > 2 ? std::round(dy / dx * 10000) / 10000 : 0.0;
    return region;
}

void FrameView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    if (frame_.isNull())
        return;
    const QRectF shown = shownRect(size(), frame_.size());
    painter.drawImage(shown, frame_); // nearest neighbour: cheap, and the region lines stay exact
    const auto at = [&](double x, double y) { return toWidget({x, y}, size(), frame_.size()); };
    const double first = region_.firstColumn;
    // One past the last column, so the line reaches that pixel's right edge.
    const double last = region_.lastColumn + 1.0;
    const double span = region_.lastColumn - region_.firstColumn;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 255, 120), 1.5));
    painter.drawLine(at(first, region_.row), at(last, region_.row + region_.tilt * span));
    // The dashed line marks the band's lower edge, band rows below the first line; for a single
    // row the first line is enough.
    if (region_.band > 1) {
        painter.setPen(QPen(QColor(0, 255, 120), 1, Qt::DashLine));
        const double bottom = region_.row + region_.band;
        painter.drawLine(at(first, bottom), at(last, bottom + region_.tilt * span));
    }
    if (dragFrom_) {
        painter.setPen(QPen(Qt::yellow, 1.5, Qt::DashLine));
        painter.drawLine(at(dragFrom_->x(), dragFrom_->y()), at(dragTo_.x(), dragTo_.y()));
    }
}

void FrameView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || frame_.isNull())
        return;
    dragFrom_ = toFrame(event->position(), size(), frame_.size());
    dragTo_ = *dragFrom_;
}

void FrameView::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragFrom_)
        return;
    dragTo_ = toFrame(event->position(), size(), frame_.size());
    update();
}

void FrameView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!dragFrom_ || event->button() != Qt::LeftButton)
        return;
    // Limits to the last pixel, not to the width, so that rounding down in dragged() gives a
    // column and row the frame has.
    const auto inside = [this](QPointF p) {
        return QPointF(std::clamp(p.x(), 0.0, frame_.width() - 1.0), std::clamp(p.y(), 0.0, frame_.height() - 1.0));
    };
    dragTo_ = inside(toFrame(event->position(), size(), frame_.size()));
    // Copied before the reset, which ends the drag and takes the yellow line away at the next
    // paint.
    const QPointF from = inside(*dragFrom_);
    dragFrom_.reset();
    update();
    // A click or a drag less than two columns wide leaves the region alone.
    if (std::abs(dragTo_.x() - from.x()) >= 2)
        emit regionDragged(dragged(from, dragTo_, region_));
}

} // namespace dunel::profile_window
