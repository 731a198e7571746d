// A picture file as the classic window's camera: the device list names the
// file, the plot traces the picture's row 120, the format is its own size.
#include "classic/frame_window.h"
#include "classic/gst_video_cap.h"
#include "classic/interval_timer.h"
#include "classic/main_window.h"
#include "dialogs/source_dialog.h"

#include "fixtures/program_fixture.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using dunel::capture::SourceChoice;
using dunel::classic::FrameWindow;
using dunel::classic::GstVideoCap;
using dunel::classic::MainWindow;

class PictureFileInTheWindow : public ProgramFixture, public testing::WithParamInterface<const char *> {};

TEST_P(PictureFileInTheWindow, ThePlotTracesThePicturesRow)
{
    const QString suffix = QString::fromLatin1(GetParam());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Red rises and falls along the row, so a trace from anything else
    // (another row, a scaled picture) would not match it.
    QImage picture(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 5 + y) % 251, y % 256, 40));
    const QString name = QString::fromUtf8("ramp \xc3\xa9.") + suffix;
    const QString path = dir.filePath(name);
    ASSERT_TRUE(picture.save(path, nullptr, 95));
    // What the file holds as Qt decodes it: a JPEG's own rounding included.
    picture = QImage(path);
    ASSERT_FALSE(picture.isNull());

    auto cap = std::make_unique<GstVideoCap>(SourceChoice::fromArgument(QFile::encodeName(path)));
    GstVideoCap *camera = cap.get();
    auto form1 = openWindow(std::move(cap), Shown::No);
    EXPECT_EQ(form1->Combo1->currentText(), name);
    const auto formats = camera->formats();
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats.front().width, 400);
    EXPECT_EQ(formats.front().height, 300);

    ASSERT_TRUE(runCycle(*form1, 5));

    ASSERT_EQ(FrameWindow::existing()->picture().size(), picture.size());
    const QImage plot = form1->grab(QRect(0, 0, 321, 281)).toImage();
    for (int x = 0; x <= 320; ++x)
        EXPECT_EQ(plot.pixel(x, 280 - qRed(picture.pixel(x, 120))), qRgb(255, 0, 0)) << "column " << x;
    EXPECT_TRUE(errors.lastMessage().isEmpty()) << errors.lastMessage().toStdString();

    // Source: a file has no controls, and the dialog says so.
    const auto controls = camera->session().openControls();
    EXPECT_TRUE(controls->controls().empty());
    const dunel::dialogs::SourceDialog dialog(camera->deviceName(), *controls);
    EXPECT_NE(dialog.findChild<QLabel *>(QStringLiteral("noControls")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(PngAndJpeg, PictureFileInTheWindow, testing::Values("png", "jpg"));
