// The whole program in-process on a USB Video Class camera driven by the
// real uvcvideo: the test VM's UVC gadget on dummy_hcd (tests/vm/uvc,
// vm-run --uvc). What the program lists, shows and sets is compared with what
// uvcvideo reports through the test's own handle and with what the camera's
// program logged receiving; the pictures are the test's own, given to the
// camera as a PPM. The tests run in order on one guest: the controls and the
// replug on the default camera, then the test's picture, then a camera whose
// every tenth JPEG is cut short.

#include "classic/profile_window_entry.h"
#include "device/device_list.h"
#include "profile_window/profile_window.h"
#include "controls/control_device.h"
#include "dialogs/source_dialog.h"

#include "fixtures/capture_wait.h"
#include "fixtures/scripted_video_cap.h"
#include "vm/camera_vm_fixture.h"
#include "vm/picture_difference.h"
#include "vm/uvc_camera.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

// Red and green ramps across and down, blue against both, and a grey
// chequerboard of 32-pixel squares in the middle: a shifted, scaled or
// colour-swapped frame is off by tens of levels. The edges are in brightness
// only, as YUYV and JPEG keep colour at half resolution.
QImage testPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool square = x >= width / 4 && x < width * 3 / 4 && y >= height / 4 && y < height * 3 / 4;
            const bool light = ((x / 32) + (y / 32)) % 2 == 0;
            picture.setPixel(x, y, square ? (light ? qRgb(210, 210, 210) : qRgb(40, 40, 40))
                                          : qRgb(x * 255 / (width - 1), y * 255 / (height - 1),
                                                 255 - (x + y) * 255 / (width + height - 2)));
        }
    return picture;
}

std::string describe(const VideoFormat &f)
{
    const std::string pixel = f.pixelFormat.isEmpty() ? std::string() : f.pixelFormat.toStdString() + " ";
    return f.media.toStdString() + " " + pixel + std::to_string(f.width) + "x"
        + std::to_string(f.height) + " " + std::to_string(f.rateNumerator / std::max(1, f.rateDenominator));
}

// What the node enumerates, in describe()'s words.
std::set<std::string> enumeratedModes(const CameraNode &node)
{
    std::set<std::string> modes;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; node.ioctl(VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        const bool jpeg = desc.pixelformat == V4L2_PIX_FMT_MJPEG;
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; node.ioctl(VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            v4l2_frmivalenum interval{};
            interval.pixel_format = desc.pixelformat;
            interval.width = size.discrete.width;
            interval.height = size.discrete.height;
            for (interval.index = 0; node.ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index)
                modes.insert(std::string(jpeg ? "image/jpeg " : "video/x-raw YUY2 ") + std::to_string(size.discrete.width)
                             + "x" + std::to_string(size.discrete.height) + " "
                             + std::to_string(interval.discrete.denominator / interval.discrete.numerator));
        }
    }
    return modes;
}

const VideoFormat yuyv640{QStringLiteral("video/x-raw"), QStringLiteral("YUY2"), 640, 480, 30, 1};
const VideoFormat mjpeg640{QStringLiteral("image/jpeg"), QString(), 640, 480, 30, 1};
const VideoFormat mjpeg720{QStringLiteral("image/jpeg"), QString(), 1280, 720, 30, 1};

// The preview as the capture component paints it (the picture scaled into
// its area, keeping the aspect ratio, on black), brought back to size; null
// before it shows anything.
QImage shownPreview(GstVideoCap &cap, QSize size)
{
    const QImage area = cap.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QSizeF picture(size);
    picture.scale(QSizeF(area.size()), Qt::KeepAspectRatio);
    const QRect inside(QPoint(static_cast<int>((area.width() - picture.width()) / 2),
                              static_cast<int>((area.height() - picture.height()) / 2)),
                       picture.toSize());
    const QImage shown = area.copy(inside);
    if (shown.pixel(shown.width() / 2, shown.height() / 2) == qRgb(0, 0, 0))
        return {};
    return shown.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Whether the camera delivers within a while: a USB camera takes its time
// to start under emulation, longer than a grab waits for its first frame.
bool streams(GstVideoCap &cap)
{
    return waitUntil([&] { return !cap.grabImage().isNull(); }, 20s);
}

class UvcCamera : public ProgramFixture {
protected:
    void SetUp() override
    {
        node = uvc::captureNode();
        ASSERT_FALSE(node.isEmpty()) << "no UVC camera (vm-run --uvc)";
    }

    // Form1 on the camera; cap is the capture component it owns.
    std::unique_ptr<MainWindow> openOnCamera(GstVideoCap *&cap)
    {
        auto owned = std::make_unique<GstVideoCap>(SourceChoice::fromText(node));
        cap = owned.get();
        return openWindow(std::move(owned));
    }

    // The camera streams, and a tick puts its frame on the clipboard.
    void grabsAFrame(MainWindow &form1, GstVideoCap &cap)
    {
        ASSERT_TRUE(streams(cap)) << firstReport(reports).toStdString();
        tick(form1);
        ASSERT_FALSE(clipboardImage().isNull()) << firstReport(reports).toStdString();
    }

    // Runs the Source dialog of cap; edit gets it while it is open.
    void inSourceDialog(MainWindow &form1, const std::function<void(QDialog &)> &edit)
    {
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll.stop();
            seen = true;
            edit(*dialog);
            dialog->reject();
        });
        poll.start();
        form1.Command2->click();
        EXPECT_TRUE(seen) << "Command2 opened no modal dialog";
    }

    QString node;
};

TEST_F(UvcCamera, ListedOnceByItsNameAndTheFormatDialogOffersWhatUvcvideoEnumerates)
{
    const CameraNode probe(node);
    ASSERT_TRUE(probe.isOpen()) << probe.openError();
    const QString card = probe.card();
    // uvcvideo's second node of the camera carries metadata only.
    ASSERT_TRUE(QFile::exists(uvc::metadataNode())) << "uvcvideo made no metadata node";

    const auto devices = dunel::capture::listCaptureDevices();
    ASSERT_EQ(devices.size(), 1u) << "the metadata node is no camera";
    EXPECT_EQ(devices.front().displayName, card);
    EXPECT_EQ(devices.front().path, node);

    auto owned = std::make_unique<ScriptedVideoCap>(SourceChoice::fromText(QString()));
    ScriptedVideoCap *cap = owned.get();
    auto form1 = openWindow(std::move(owned));
    ASSERT_EQ(form1->Combo1->count(), 1);
    EXPECT_EQ(form1->Combo1->currentText(), card);
    ASSERT_TRUE(waitUntil([&] { return cap->presentedFrames() >= 2; }, 15s)) << firstReport(reports).toStdString();

    form1->Command1->click();
    ASSERT_EQ(cap->dialogsRun, 1);
    std::set<std::string> listed;
    for (const VideoFormat &f : cap->offered)
        listed.insert(describe(f));
    EXPECT_EQ(listed, enumeratedModes(probe));
    EXPECT_EQ(listed.size(), 5u) << "YUYV and MJPEG 640x480 at 30 and 15 fps, MJPEG 1280x720 at 30";
    EXPECT_EQ(reports.count(), 0) << firstReport(reports).toStdString();
}

TEST_F(UvcCamera, SourceDialogShowsTheControlsAsUvcvideoReportsThemAndAChangeReachesTheCamera)
{
    GstVideoCap *cap = nullptr;
    auto form1 = openOnCamera(cap);
    ASSERT_NO_FATAL_FAILURE(grabsAFrame(*form1, *cap));
    const CameraNode probe(node);
    const auto driverControls = probe.controls();
    ASSERT_GE(driverControls.size(), 9u);
    const std::size_t logged = uvc::gadgetLog().size();

    inSourceDialog(*form1, [&](QDialog &dialog) {
        for (const v4l2_query_ext_ctrl &q : driverControls) {
            const QString name = QStringLiteral("control_%1").arg(q.id);
            SCOPED_TRACE(q.name);
            auto *widget = dialog.findChild<QWidget *>(name);
            ASSERT_NE(widget, nullptr);
            // Inactive (exposure time under auto-exposure, temperature under
            // automatic white balance) shows as not editable.
            EXPECT_EQ(widget->isEnabled(), (q.flags & V4L2_CTRL_FLAG_INACTIVE) == 0);
            if (q.type == V4L2_CTRL_TYPE_MENU) {
                auto *combo = dialog.findChild<QComboBox *>(name);
                ASSERT_NE(combo, nullptr);
                EXPECT_EQ(combo->count(), probe.menuEntries(q));
            }
        }
        auto *gain = dialog.findChild<QSpinBox *>(QStringLiteral("control_%1").arg(V4L2_CID_GAIN));
        ASSERT_NE(gain, nullptr);
        EXPECT_EQ(gain->value(), 32);
        gain->setValue(90);
    });
    EXPECT_EQ(probe.control(V4L2_CID_GAIN).value_or(-1), 90);
    const auto received = uvc::gadgetLogSince(logged);
    EXPECT_NE(std::find(received.begin(), received.end(), "set gain 90"), received.end())
        << "the camera's log: " << uvc::joined(received);
    // Put back for the tests after this one.
    ASSERT_TRUE(probe.setControl(V4L2_CID_GAIN, 32));
    EXPECT_EQ(reports.count(), 0) << firstReport(reports).toStdString();
}

TEST_F(UvcCamera, AutomaticsActionTurnsAutoExposureToManualAndTheCameraReadsItBack)
{
    GstVideoCap *cap = nullptr;
    auto form1 = openOnCamera(cap);
    ASSERT_TRUE(streams(*cap)) << firstReport(reports).toStdString();
    QTemporaryDir dir;
    auto *window = dunel::classic::openProfileWindow(*form1, errors, {}, dir.filePath(QStringLiteral("p.ini")));
    ASSERT_TRUE(window);
    const CameraNode probe(node);
    ASSERT_EQ(probe.control(V4L2_CID_EXPOSURE_AUTO).value_or(-1), V4L2_EXPOSURE_APERTURE_PRIORITY);
    ASSERT_EQ(probe.control(V4L2_CID_AUTO_WHITE_BALANCE).value_or(-1), 1);
    const std::size_t logged = uvc::gadgetLog().size();

    auto *action = window->findChild<QAction *>(QStringLiteral("automaticsOff"));
    ASSERT_TRUE(action);
    action->trigger();
    auto *report = window->findChild<QMessageBox *>(QStringLiteral("automaticsReport"));
    ASSERT_TRUE(report) << errors.lastMessage().toStdString();
    std::cout << "automatics: " << report->text().toStdString() << '\n';
    report->close();

    EXPECT_EQ(probe.control(V4L2_CID_EXPOSURE_AUTO).value_or(-1), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(probe.control(V4L2_CID_AUTO_WHITE_BALANCE).value_or(-1), 0);
    const auto received = uvc::gadgetLogSince(logged);
    for (const char *line : {"set auto_exposure 1", "set white_balance_automatic 0"})
        EXPECT_NE(std::find(received.begin(), received.end(), line), received.end())
            << line << " not received:" << uvc::joined(received);
    // And back, for the tests after this one.
    ASSERT_TRUE(probe.setControl(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY));
    ASSERT_TRUE(probe.setControl(V4L2_CID_AUTO_WHITE_BALANCE, 1));
    form1.reset();
}

// The user locks exposure and gain for a measurement, the camera is
// unplugged while the cycle runs and plugged in again: uvcvideo brings it
// back at its defaults, the program writes the user's values again.
TEST_F(UvcCamera, UnplugWhileTheCycleRunsThenPlugInReportsEachOnceAndTheUsersExposureAndGainAreBack)
{
    GstVideoCap *cap = nullptr;
    auto form1 = openOnCamera(cap);
    ASSERT_NO_FATAL_FAILURE(grabsAFrame(*form1, *cap));
    inSourceDialog(*form1, [&](QDialog &dialog) {
        auto *exposureAuto = dialog.findChild<QComboBox *>(QStringLiteral("control_%1").arg(V4L2_CID_EXPOSURE_AUTO));
        ASSERT_NE(exposureAuto, nullptr);
        const int manual = exposureAuto->findText(QStringLiteral("Manual Mode"));
        ASSERT_GE(manual, 0);
        exposureAuto->setCurrentIndex(manual);
        auto *exposure = dialog.findChild<QSpinBox *>(QStringLiteral("control_%1").arg(V4L2_CID_EXPOSURE_ABSOLUTE));
        ASSERT_NE(exposure, nullptr);
        ASSERT_TRUE(exposure->isEnabled()) << "exposure time still inactive in manual mode";
        exposure->setValue(300);
        auto *gain = dialog.findChild<QSpinBox *>(QStringLiteral("control_%1").arg(V4L2_CID_GAIN));
        ASSERT_NE(gain, nullptr);
        gain->setValue(77);
    });
    {
        const CameraNode probe(node);
        ASSERT_EQ(probe.control(V4L2_CID_EXPOSURE_AUTO).value_or(-1), V4L2_EXPOSURE_MANUAL);
        ASSERT_EQ(probe.control(V4L2_CID_EXPOSURE_ABSOLUTE).value_or(-1), 300);
    }

    int ticks = 0;
    QObject::connect(form1->Timer1, &dunel::classic::IntervalTimer::timeout, [&] { ++ticks; });
    form1->Text1->setText(QStringLiteral("50"));
    form1->Command3->click();
    ASSERT_TRUE(waitUntil([&] { return ticks >= 5; }, 10s));
    ASSERT_EQ(reports.count(), 0) << firstReport(reports).toStdString();

    ASSERT_TRUE(uvc::unplug());
    ASSERT_TRUE(waitUntil([&] { return reports.count() > 0; }, 10s)) << "no report of the unplugged camera";
    std::cout << "unplugged: " << reportAt(reports, 0).toStdString() << '\n';
    EXPECT_TRUE(reportAt(reports, 0).contains(node));
    EXPECT_TRUE(waitUntil([&] { return handleCount(node) == 0; }, 5s)) << handleCount(node) << " handles left";
    runEventsFor(1s);
    EXPECT_EQ(reports.count(), 1) << reportAt(reports, 1).toStdString();

    const std::size_t logged = uvc::gadgetLog().size();
    const QString returned = uvc::plug();
    ASSERT_FALSE(returned.isEmpty());
    const auto presented = cap->presentedFrames();
    ASSERT_TRUE(waitUntil([&] { return reports.count() >= 2 && cap->presentedFrames() > presented + 2; }, 20s))
        << reports.count() << " reports";
    const QString back = reportAt(reports, 1);
    std::cout << "back: " << back.toStdString() << '\n';
    EXPECT_TRUE(back.contains(QStringLiteral("back"), Qt::CaseInsensitive));
    EXPECT_TRUE(back.contains(returned));
    EXPECT_TRUE(back.contains(QStringLiteral("settings"), Qt::CaseInsensitive)) << "the report says nothing of them";

    // In force again, as the driver reads them back, and as the camera saw
    // them come: auto-exposure to manual before the exposure time it gates.
    const CameraNode probe(returned);
    EXPECT_EQ(probe.control(V4L2_CID_EXPOSURE_AUTO).value_or(-1), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(probe.control(V4L2_CID_EXPOSURE_ABSOLUTE).value_or(-1), 300);
    EXPECT_EQ(probe.control(V4L2_CID_GAIN).value_or(-1), 77);
    const auto received = uvc::gadgetLogSince(logged);
    const auto at = [&](const char *line) { return std::find(received.begin(), received.end(), line); };
    EXPECT_NE(at("set gain 77"), received.end()) << uvc::joined(received);
    EXPECT_NE(at("set exposure_time_absolute 300"), received.end()) << uvc::joined(received);
    EXPECT_LT(at("set auto_exposure 1"), at("set exposure_time_absolute 300")) << uvc::joined(received);

    // Ticks resume without a click, on frames of the returned camera.
    const int ticksBack = ticks;
    EXPECT_TRUE(waitUntil([&] { return ticks >= ticksBack + 10; }, 10s));
    EXPECT_EQ(FrameWindow::existing()->picture(), clipboardImage());
    runEventsFor(500ms);
    EXPECT_EQ(reports.count(), 2) << reportAt(reports, 2).toStdString();
    form1->Command4->click();
    node = returned;
}

TEST_F(UvcCamera, CycleAndPreviewInEachFormatShowTheCamerasPicture)
{
    const QImage picture = testPicture(1280, 720);
    ASSERT_TRUE(uvc::restart(uvc::Camera{picture, 0}));
    node = uvc::captureNode();

    GstVideoCap *cap = nullptr;
    auto form1 = openOnCamera(cap);
    for (const VideoFormat &format : {yuyv640, mjpeg640, mjpeg720}) {
        SCOPED_TRACE(describe(format));
        ASSERT_TRUE(cap->applyFormat(format)) << firstReport(reports).toStdString();
        const auto presented = cap->presentedFrames();
        EXPECT_TRUE(waitUntil([&] { return cap->presentedFrames() >= presented + 3; }, 10s)) << "no preview";
        tick(*form1);
        const QImage frame = clipboardImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(frame.size(), QSize(format.width, format.height));
        EXPECT_EQ(FrameWindow::existing()->picture().convertToFormat(QImage::Format_RGB32), frame);
        // The camera scales its picture by nearest neighbour, then encodes
        // it: YUYV rounds each pixel's brightness and pairs its colour, JPEG
        // adds its quantisation. A shifted or stale frame is tens off.
        const PictureDifference off = comparePictures(frame, uvc::asCameraScalesIt(picture, frame.size()));
        std::cout << describe(format) << ": mean " << off.mean << ", 99% within " << off.within99 << '\n';
        EXPECT_LT(off.mean, 3.0);
        EXPECT_LE(off.within99, 12);
    }
    EXPECT_EQ(reports.count(), 0) << firstReport(reports).toStdString();
}

TEST_F(UvcCamera, DamagedJpegsAreNeverShownAndTheirCountIsReportedOnce)
{
    const QImage picture = testPicture(640, 480);
    ASSERT_TRUE(uvc::restart(uvc::Camera{picture, 10}));
    node = uvc::captureNode();

    GstVideoCap *cap = nullptr;
    auto form1 = openOnCamera(cap);
    cap->setPreview(1);
    ASSERT_TRUE(cap->applyFormat(mjpeg640)) << firstReport(reports).toStdString();
    // The damaged frames are cut at three fifths (decoded anyway, their lower
    // rows would be grey fill, far from the picture) or say they have no
    // rows (they would not decode at all), by turns.
    int grabs = 0;
    for (auto until = std::chrono::steady_clock::now() + 6s; std::chrono::steady_clock::now() < until;) {
        tick(*form1);
        const QImage frame = clipboardImage().convertToFormat(QImage::Format_RGB32);
        if (frame.isNull())
            continue;
        ++grabs;
        const PictureDifference off = comparePictures(frame, picture);
        ASSERT_LT(off.mean, 3.0) << "grab " << grabs << " is not the camera's picture";
        const QImage shown = shownPreview(*cap, picture.size());
        if (!shown.isNull()) {
            ASSERT_LT(comparePictures(shown, picture).mean, 10.0) << "the preview after grab " << grabs;
        }
        runEventsFor(30ms);
    }
    form1->Command4->click();
    const auto damagedBy = [log = uvc::gadgetLog()](const std::string &kind) {
        return std::count_if(log.begin(), log.end(), [&](const std::string &line) {
            return line.rfind("damaged frame", 0) == 0 && line.ends_with(": " + kind);
        });
    };
    const auto cut = damagedBy("cut short");
    const auto rowless = damagedBy("no rows");
    std::cout << grabs << " grabs checked; the camera sent " << cut << " frames cut short and " << rowless
              << " with no rows\n";
    ASSERT_GE(cut, 3);
    ASSERT_GE(rowless, 3);
    ASSERT_TRUE(waitUntil([&] { return reports.count() > 0; }, 10s)) << "the damaged frames were not reported";
    runEventsFor(500ms);
    EXPECT_EQ(reports.count(), 1) << reportAt(reports, 1).toStdString();
    std::cout << "report: " << firstReport(reports).toStdString() << '\n';
    EXPECT_TRUE(firstReport(reports).contains(QStringLiteral("damaged"), Qt::CaseInsensitive));
    EXPECT_TRUE(firstReport(reports).contains(QStringLiteral("cut short")));
    EXPECT_TRUE(firstReport(reports).contains(QStringLiteral("does not decode")));
}

} // namespace
