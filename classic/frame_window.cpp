/*
 * Keeps at most one picture window, reached through a static guarded pointer that empties when
 * closing deletes the window. A picture is stored, painted unscaled from the top left corner and
 * sampled in those same coordinates. The context menu handler is held outside the window, so a
 * window made later uses it too.
 */
#include "classic/frame_window.h"

#include "classic/window_geometry.h"

#include <QContextMenuEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace dunel::classic {
namespace {

QPointer<FrameWindow> &slot()
{
    static QPointer<FrameWindow> window;
    return window;
}

// Puts red in the low byte and drops alpha: 0xFF112233 becomes 0x00332211. The result is never
// negative, which keeps -1 free for colourAt's "outside".
std::int32_t toColourValue(QRgb rgb)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(qRed(rgb))
                                     | static_cast<std::uint32_t>(qGreen(rgb)) << 8
                                     | static_cast<std::uint32_t>(qBlue(rgb)) << 16);
}

std::function<void(const QPoint &)> &contextMenuHandler()
{
    static std::function<void(const QPoint &)> handler;
    return handler;
}

} // namespace

FrameWindow &FrameWindow::instance()
{
    auto &window = slot();
    if (!window)
        window = new FrameWindow;
    return *window;
}

FrameWindow *FrameWindow::existing()
{
    return slot().data();
}

void FrameWindow::setContextMenuHandler(std::function<void(const QPoint &)> handler)
{
    contextMenuHandler() = std::move(handler);
}

FrameWindow::FrameWindow()
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    // Closing must delete the window, not just hide it: that clears slot(), and instance() then
    // builds a fresh one.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    setGeometry(twipsToPixels(QRect(5385, 420, 5190, 4245)));
}

void FrameWindow::setPicture(const QImage &picture)
{
    picture_ = picture;
    update();
}

std::int32_t FrameWindow::colourAt(float x, float y) const
{
    // Floor rather than a plain cast: -0.5 becomes -1 and counts as outside, where truncation
    // would give pixel 0.
    const auto px = static_cast<int>(std::floor(x));
    const auto py = static_cast<int>(std::floor(y));
    if (px < 0 || py < 0 || px >= width() || py >= height())
        return -1;
    // A null picture is 0 by 0, so this test fails and the background answers.
    if (px < picture_.width() && py < picture_.height())
        return toColourValue(picture_.pixel(px, py));
    return toColourValue(palette().color(backgroundRole()).rgb());
}

void FrameWindow::paintEvent(QPaintEvent *)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

void FrameWindow::contextMenuEvent(QContextMenuEvent *event)
{
    if (const auto &handler = contextMenuHandler())
        handler(event->globalPos());
}

} // namespace dunel::classic
