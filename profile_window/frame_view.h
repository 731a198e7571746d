#pragma once

#include "sampling/profile_sampling.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace dunel::profile_window {

// A small view of the frame with the region drawn on it. Dragging a line
// along the spectrum sets the region: its columns from the line's ends, the
// row from where it starts and the tilt from its slope (a drag within two
// rows of level is taken as level).
class FrameView : public QWidget {
    Q_OBJECT
public:
    explicit FrameView(QWidget *parent = nullptr);

    // Keeps a shared copy; repainted at the view's own pace, not per frame.
    void setFrame(const QImage &frame);
    void setRegion(const profile::ProfileRegion &region);
    const QImage &frame() const { return frame_; }

    QSize sizeHint() const override { return {320, 180}; }

    // Frame pixel under a point of the widget, for the given widget size.
    static QPointF toFrame(QPointF widgetPoint, QSize widget, QSize frame);
    static QPointF toWidget(QPointF framePoint, QSize widget, QSize frame);
    // The region a drag from `from` to `to` (frame pixels) selects, keeping
    // band and channel of `base`.
    static profile::ProfileRegion dragged(QPointF from, QPointF to, const profile::ProfileRegion &base);

signals:
    void regionDragged(const profile::ProfileRegion &region);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QImage frame_;
    bool frameChanged_ = false;
    profile::ProfileRegion region_;
    std::optional<QPointF> dragFrom_;
    QPointF dragTo_;
};

} // namespace dunel::profile_window
