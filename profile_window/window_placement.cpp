#include "profile_window/window_placement.h"

#include <algorithm>

namespace dunel::profile_window {
namespace {

// The room's top left corner, with the window shrunk to the room but not
// below its smallest size.
QRect fitted(const QRect &room, QSize wanted, QSize smallest)
{
    const int width = std::max(smallest.width(), std::min(wanted.width(), room.width()));
    const int height = std::max(smallest.height(), std::min(wanted.height(), room.height()));
    return {room.topLeft(), QSize(width, height)};
}

bool fits(const QRect &room, QSize smallest)
{
    return room.width() >= smallest.width() && room.height() >= smallest.height();
}

} // namespace

QRect placeApart(const QRect &screen, QSize wanted, QSize smallest, const std::vector<QRect> &others)
{
    std::vector<QRect> shown;
    QRect covered;
    for (const QRect &other : others) {
        if (other.intersects(screen)) {
            shown.push_back(other.intersected(screen));
            covered = covered.united(shown.back());
        }
    }
    if (covered.isEmpty())
        return fitted(screen, wanted, smallest);
    // A small gap, so the frames do not touch.
    constexpr int gap = 8;
    // Right of them all, below them all, then right of one and below those
    // that reach over that room (right of Form1, below Form2).
    std::vector<QRect> rooms{QRect(QPoint(covered.right() + 1 + gap, screen.top()), screen.bottomRight()),
                             QRect(QPoint(screen.left(), covered.bottom() + 1 + gap), screen.bottomRight())};
    for (const QRect &window : shown) {
        const int left = window.right() + 1 + gap;
        int top = screen.top();
        for (const QRect &other : shown)
            if (other != window && other.right() >= left)
                top = std::max(top, other.bottom() + 1 + gap);
        rooms.emplace_back(QPoint(left, top), screen.bottomRight());
    }
    for (const QRect &room : rooms)
        if (fits(room, smallest))
            return fitted(room, wanted, smallest);
    // No room at its smallest: the largest room, pushed back onto the screen.
    const QRect larger = *std::max_element(rooms.begin(), rooms.end(), [](const QRect &a, const QRect &b) {
        return std::max(a.width(), 0) * std::max(a.height(), 0) < std::max(b.width(), 0) * std::max(b.height(), 0);
    });
    QRect place = fitted(larger.isValid() ? larger : screen, wanted, smallest);
    place.moveRight(std::min(place.right(), screen.right()));
    place.moveBottom(std::min(place.bottom(), screen.bottom()));
    return place;
}

} // namespace dunel::profile_window
