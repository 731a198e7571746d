// The simulated spectrometer through a capture session: the frames the
// program grabs (GStreamer pipeline, formats, the controls dialog's device).
#include "capture/capture_session.h"
#include "controls/measuring_controls.h"
#include "dialogs/source_dialog.h"

#include <QImage>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>

namespace {

using dunel::capture::CaptureSession;
using dunel::capture::SourceChoice;
using dunel::capture::VideoFormat;

double blueAt(const QImage &image, int x, int y)
{
    return qBlue(image.pixel(x, y));
}

// A Gaussian through the brightest column near guess and its neighbours.
double peakNear(const QImage &image, int row, double guess)
{
    // The upper bound moves with best, so the search climbs on past its first window: from guess
    // 590.68 it starts at 588 and would stop after 594, but a brighter column at 593 carries it on
    // to 596. The strict comparison keeps the leftmost of equal columns.
    int best = static_cast<int>(std::lround(guess));
    for (int x = best - 3; x <= best + 3; ++x)
        if (blueAt(image, x, row) > blueAt(image, best, row))
            best = x;
    // The floor of 1 keeps the logarithm finite where a neighbour is black.
    const double a = std::log(std::max(1.0, blueAt(image, best - 1, row)));
    const double b = std::log(std::max(1.0, blueAt(image, best, row)));
    const double c = std::log(std::max(1.0, blueAt(image, best + 1, row)));
    // The logarithm of a Gaussian is a parabola, whose vertex three samples give exactly. With a =
    // 4, b = 5, c = 4.5 the shift is 0.5 · (−0.5) / (−1.5) = 0.17 column towards the brighter
    // neighbour. The three must not be equal, or the denominator is zero.
    return best + 0.5 * (a - c) / (a - 2 * b + c);
}

TEST(SimulatedSource, GrabbedFramesShowTheLinesWhereTheDispersionPutsThem)
{
    // Reversed: 404.66 nm at (700 - 404.66) / 0.5 = 590.68, 435.83 nm at 528.34.
    CaptureSession session(SourceChoice::simulated(QStringLiteral("hg,start=700,step=-0.5,fwhm=3,noise=0,gamma=linear")));
    EXPECT_EQ(session.deviceName(), QStringLiteral("Simulated spectrometer"));
    EXPECT_TRUE(session.isBuiltIn());
    const QImage frame = session.grabFrame().image;
    ASSERT_EQ(frame.size(), QSize(640, 480));
    EXPECT_NEAR(peakNear(frame, 120, 590.68), (700 - 404.6563) / 0.5, 0.1);
    EXPECT_NEAR(peakNear(frame, 120, 528.34), (700 - 435.8328) / 0.5, 0.1);
    // Nothing outside the slit image (rows 100 to 139) without noise.
    EXPECT_EQ(blueAt(frame, 590, 60), 0);
}

TEST(SimulatedSource, ExposureAndGainAreControlsThatTakeEffect)
{
    // Without noise two frames can be compared pixel by pixel, and the linear gamma makes a pixel
    // value scale with the exposure.
    CaptureSession session(SourceChoice::simulated(QStringLiteral("d65,noise=0,gamma=linear,stray=0")));
    const QImage before = session.grabFrame().image;
    ASSERT_FALSE(before.isNull());
    const auto controls = session.openControls();
    bool exposure = false, gain = false, automatic = false;
    for (const auto &c : controls->controls()) {
        exposure = exposure || c.id == V4L2_CID_EXPOSURE_ABSOLUTE;
        gain = gain || c.id == V4L2_CID_GAIN;
        automatic = automatic || c.id == V4L2_CID_EXPOSURE_AUTO;
    }
    EXPECT_TRUE(exposure && gain && automatic);
    EXPECT_EQ(controls->value(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);

    controls->setValue(V4L2_CID_EXPOSURE_ABSOLUTE, 200);
    EXPECT_EQ(controls->value(V4L2_CID_EXPOSURE_ABSOLUTE), 200);
    // The wait has to follow setValue: a frame captured earlier would still show the old exposure.
    ASSERT_TRUE(session.waitForFrameCapturedFromNow());
    const QImage doubled = session.grabFrame().image;
    int compared = 0;
    for (int x = 0; x < 640; x += 5) {
        const int one = qGreen(before.pixel(x, 120)), two = qGreen(doubled.pixel(x, 120));
        // Very dark columns say little about a ratio, and clipped ones cannot double: 130 would
        // need 260. The tolerance below is the rounding of both readings, twice 0.5 for the first
        // plus 0.5 for the second.
        if (one >= 5 && two < 255) {
            EXPECT_NEAR(two, 2 * one, 1.5) << "column " << x;
            ++compared;
        }
    }
    // Of the 128 columns visited more than 50 must have passed the filter, so that the loop cannot
    // succeed by comparing next to nothing.
    EXPECT_GT(compared, 50);

    // The automatic exposure undoes the gain, and says what it picked.
    controls->setValue(V4L2_CID_GAIN, 400);
    controls->setValue(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY);
    // A quarter of the exposure of 100 makes up for a fourfold gain, which is why the next frame
    // must match the first one again.
    EXPECT_EQ(controls->value(V4L2_CID_EXPOSURE_ABSOLUTE), 25);
    ASSERT_TRUE(session.waitForFrameCapturedFromNow());
    const QImage automaticFrame = session.grabFrame().image;
    for (int x = 0; x < 640; x += 37)
        EXPECT_NEAR(qGreen(automaticFrame.pixel(x, 120)), qGreen(before.pixel(x, 120)), 1) << "column " << x;
    EXPECT_THROW(controls->setValue(V4L2_CID_EXPOSURE_ABSOLUTE, 0), std::exception);
    // In V4L2's numbering 2 is shutter priority, a mode this control refuses, while 1 (manual) and
    // 3 (aperture priority) are accepted above.
    EXPECT_THROW(controls->setValue(V4L2_CID_EXPOSURE_AUTO, 2), std::exception);
}

TEST(SimulatedSource, TheSourceDialogAndTheAutomaticsActionWorkOnIt)
{
    CaptureSession session(SourceChoice::simulated(QStringLiteral("d65,noise=0,gamma=linear,stray=0")));
    const QImage before = session.grabFrame().image;
    ASSERT_FALSE(before.isNull());
    const auto controls = session.openControls();
    // Switched on first so that the action has exactly one automatic to turn off.
    controls->setValue(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY);

    // The automatics action puts the exposure back to manual, read back.
    const auto changes = dunel::capture::turnAutomaticsOff(*controls);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes.front().changed);
    EXPECT_EQ(changes.front().after, QStringLiteral("Manual Mode"));
    EXPECT_EQ(controls->value(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);

    dunel::dialogs::SourceDialog dialog(session.deviceName(), *controls);
    // The dialog names each editor after its control's V4L2 id, which is how the spin box is
    // found.
    auto *spin = dialog.findChild<QSpinBox *>(QStringLiteral("control_%1").arg(V4L2_CID_EXPOSURE_ABSOLUTE));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->value(), 100);
    spin->setValue(300);
    // The spin box writes to the device at once; the dialog is neither shown nor accepted here.
    EXPECT_EQ(controls->value(V4L2_CID_EXPOSURE_ABSOLUTE), 300);
    EXPECT_EQ(spin->value(), 300);
    ASSERT_TRUE(session.waitForFrameCapturedFromNow());
    const QImage after = session.grabFrame().image;
    for (int x = 0; x < 640; x += 11) {
        const int one = qGreen(before.pixel(x, 120));
        // Keeps the tripled value clear of clipping: 83 gives 249 and is compared, 84 gives 252
        // and is skipped. Rounding allows 3 · 0.5 + 0.5 = 2.
        if (one >= 5 && 3 * one < 250) {
            EXPECT_NEAR(qGreen(after.pixel(x, 120)), 3 * one, 2) << "column " << x;
        }
    }
}

TEST(SimulatedSource, EveryOfferedFormatDeliversItsFramesAndKeepsTheControls)
{
    CaptureSession session(SourceChoice::simulated(QStringLiteral("cfl")));
    const auto formats = session.formats();
    // Stops the test on a wrong count, since the indices up to 29 below rely on it.
    ASSERT_EQ(formats.size(), 30u);
    EXPECT_EQ(formats.front(), (VideoFormat{QStringLiteral("video/x-raw"), QStringLiteral("BGRx"), 640, 480, 30, 1}));
    EXPECT_EQ(formats.back(), (VideoFormat{QStringLiteral("image/jpeg"), QString(), 3840, 2160, 30, 1}));
    // Set through one controls object and read back through others after each format change, so
    // the gain must outlive both.
    session.openControls()->setValue(V4L2_CID_GAIN, 300);
    for (const VideoFormat &format : {formats[1], formats[13], formats[26], formats[29]}) {
        ASSERT_TRUE(session.applyFormat(format)) << format.media.toStdString() << " " << format.width;
        const QImage frame = session.grabFrame().image;
        EXPECT_EQ(frame.size(), QSize(format.width, format.height)) << format.media.toStdString();
        EXPECT_EQ(session.openControls()->value(V4L2_CID_GAIN), 300);
    }
}

// A mapping is judged over the frame it is drawn on: one that turns back
// within 3840 columns still serves every smaller frame, and says why it has
// no 4K frame.
TEST(SimulatedSource, OffersItsFourKFrameOnlyWhereTheDispersionKeepsItsDirectionOverIt)
{
    // With a slope of step + 2 · quad · x the axis turns at x = −step / (2 · quad). For step −1,
    // quad 0.0001 gives 5000, beyond the last 4K column 3839, and quad 0.00014 gives 3571, inside
    // it.
    const struct {
        const char *settings;
        bool fourK;
    } cases[] = {
        {"cfl", true},
        {"hg,quad=0.0001", true},           // curving, never turning
        {"hg,step=-1,quad=0.0001", true},   // turns at column 5000
        {"hg,quad=-0.0001", false},         // turns at column 3125
        {"hg,step=-1,quad=0.00014", false}, // turns at column 3571
    };
    for (const auto &c : cases) {
        CaptureSession session(SourceChoice::simulated(QString::fromLatin1(c.settings)));
        const auto formats = session.formats();
        const auto fourK = std::count_if(formats.begin(), formats.end(),
                                         [](const VideoFormat &f) { return f.width == 3840 && f.height == 2160; });
        EXPECT_EQ(fourK, c.fourK ? 3 : 0) << c.settings;
        EXPECT_EQ(formats.size(), c.fourK ? 30u : 27u) << c.settings << ": every smaller frame stays";
        const QString withheld = session.formatsWithheld();
        // A reason is given exactly when the 4K frame is missing.
        EXPECT_EQ(withheld.isEmpty(), c.fourK) << c.settings << ": " << withheld.toStdString();
        if (!c.fourK) {
            EXPECT_TRUE(withheld.contains(QLatin1String("3840 columns"))) << withheld.toStdString();
        }
    }
}

TEST(SimulatedSource, SettingsItCannotUseMakeOpeningFailWithTheirReason)
{
    CaptureSession session(SourceChoice::simulated(QStringLiteral("hg,fwhm=-1")));
    QString said;
    QObject::connect(&session, &CaptureSession::failed, [&](const QString &message) { said = message; });
    // The constructor takes unusable settings without complaint; the failure comes as a signal
    // during open(), so the handler must be connected before it.
    session.open();
    EXPECT_TRUE(said.contains(QLatin1String("fwhm=-1 is outside"))) << said.toStdString();
    EXPECT_TRUE(session.grabFrame().image.isNull());
}

} // namespace
