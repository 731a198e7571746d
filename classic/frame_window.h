#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace dunel::classic {

// Form2: shows the last grabbed frame at its natural size and answers what
// colour it shows at a point. There is one for the whole program; closing it
// destroys it, and the next use makes a new, hidden one.
class FrameWindow : public QWidget {
    Q_OBJECT
public:
    // The program-wide window, created on first use.
    static FrameWindow &instance();
    // The window if it exists now; never creates one.
    static FrameWindow *existing();
    // What a right click on the window opens (at a screen position), for
    // every instance to come; an empty function opens nothing.
    static void setContextMenuHandler(std::function<void(const QPoint &)> handler);

    // A null image removes the picture.
    void setPicture(const QImage &picture);
    const QImage &picture() const { return picture_; }

    // 0x00BBGGRR of what the client area shows at (x, y): the picture's pixel,
    // else the background colour; -1 outside the client area.
    std::int32_t colourAt(float x, float y) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    FrameWindow();

    QImage picture_;
};

} // namespace dunel::classic
