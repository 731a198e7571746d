/*
 * Checks a window reached through a shared instance that reports the colour its client area shows
 * at a point. The tests hand it a picture and compare colourAt() with values packed by
 * colourValue(), inside the picture, beside it and outside the window. The instance outlives a
 * test body, so the fixture's destructor deletes what is left and the next test starts afresh.
 */
#include "classic/frame_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include <gtest/gtest.h>

using dunel::classic::FrameWindow;

namespace {

// Red goes into the lowest byte, where QRgb keeps blue, so qRgb() cannot supply these
// expectations. (200, 100, 50) gives 200 + 25600 + 3276800 = 3302600.
std::int32_t colourValue(int r, int g, int b)
{
    return r | g << 8 | b << 16;
}

class FrameWindowTest : public testing::Test {
protected:
    ~FrameWindowTest() override { delete FrameWindow::existing(); }
};

TEST_F(FrameWindowTest, AnswersWhatTheClientAreaShows)
{
    FrameWindow &form2 = FrameWindow::instance();
    EXPECT_EQ(form2.objectName(), "Form2");
    EXPECT_EQ(form2.windowTitle(), "Form2");
    EXPECT_EQ(form2.geometry(), QRect(359, 28, 346, 283));
    const QColor background = form2.palette().color(QPalette::Window);
    const std::int32_t backgroundValue = colourValue(background.red(), background.green(), background.blue());

    // Right after start-up: only the background.
    EXPECT_EQ(form2.colourAt(0, 0), backgroundValue);

    QImage frame(320, 240, QImage::Format_RGB32);
    frame.fill(qRgb(1, 2, 3));
    frame.setPixel(319, 120, qRgb(200, 100, 50));
    form2.setPicture(frame);
    struct Case {
        float x, y;
        std::int32_t expected;
    };
    // The client area is 346 by 283, so column 345 and row 282 are the last inside. -0.5 needs its
    // own case because plain truncation to int would turn it into column 0.
    const Case cases[] = {
        {319, 120, colourValue(200, 100, 50)},
        {319.9f, 120.5f, colourValue(200, 100, 50)}, // a point inside the pixel
        {0, 0, colourValue(1, 2, 3)},
        {320, 120, backgroundValue}, // just past the frame, inside the window
        {345, 282, backgroundValue},
        {400, 120, -1},
        {346, 0, -1},
        {0, 283, -1},
        {-1, 120, -1},
        {-0.5f, 120, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(form2.colourAt(c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST_F(FrameWindowTest, ALargerFrameIsClippedToTheClientArea)
{
    FrameWindow &form2 = FrameWindow::instance();
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(qRgb(9, 8, 7));
    form2.setPicture(frame);
    EXPECT_EQ(form2.colourAt(345, 282), colourValue(9, 8, 7));
    EXPECT_EQ(form2.colourAt(346, 120), -1);
    EXPECT_EQ(form2.colourAt(100, 283), -1);
    // Shown at the top-left, unscaled.
    const QImage shown = form2.grab().toImage();
    EXPECT_EQ(shown.size(), QSize(346, 283));
    EXPECT_EQ(shown.pixel(345, 282), qRgb(9, 8, 7));
}

TEST_F(FrameWindowTest, ClosingDestroysItAndTheNextUseMakesAHiddenOne)
{
    FrameWindow &first = FrameWindow::instance();
    first.show();
    first.setPicture(QImage(10, 10, QImage::Format_RGB32));
    first.close();
    // Closing only schedules the deletion, and no event loop runs here to carry it out. Without
    // this line existing() would still return the closed window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FrameWindow::existing(), nullptr);
    FrameWindow &second = FrameWindow::instance();
    EXPECT_FALSE(second.isVisible());
    EXPECT_TRUE(second.picture().isNull());
    EXPECT_EQ(&FrameWindow::instance(), &second);
}

} // namespace
