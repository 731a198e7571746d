// A bracket over the simulated spectrometer's exposure control: every frame
// shows the exposure it was taken at, the camera keeps the one it had, and
// a source without the control says so and gives nothing.
#include "acquisition/exposure_acquisition.h"
#include "capture/capture_session.h"
#include "sampling/profile_sampling.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

using namespace dunel;
using dunel::capture::CaptureSession;
using dunel::capture::SourceChoice;

namespace {

// Red at column 320 of a laser line there, read over the slit's rows.
double lineLevel(const QImage &frame)
{
    profile::ProfileRegion region;
    region.row = 110;
    region.band = 20;
    region.firstColumn = region.lastColumn = 320;
    return *profile::sampleProfile(frame, region)[0];
}

TEST(ExposureAcquisition, EachFrameShowsItsExposureAndTheCameraKeepsItsOwn)
{
    // Linear codes, no noise: the red level is exactly proportional to the
    // exposure. A 580 nm line sits at column 320 (380 + 0.625 × 320).
    CaptureSession session(SourceChoice::simulated(QStringLiteral("laser:580,gamma=linear,noise=0,stray=0,fwhm=0")));
    ASSERT_FALSE(session.grabFrame().image.isNull());
    const auto controls = session.openControls();
    controls->setValue(V4L2_CID_EXPOSURE_ABSOLUTE, 25);
    ASSERT_TRUE(session.waitForFrameCapturedFromNow());

    const acquisition::Acquired bracket = acquisition::acquireAtExposures(session, *controls, {25, 100, 50}, 3);
    EXPECT_TRUE(bracket.error.isEmpty()) << bracket.error.toStdString();
    ASSERT_EQ(bracket.steps.size(), 3u);
    const double atFull = 0.5 * 255; // the brightest column is half of full scale at exposure 100
    for (const auto &step : bracket.steps) {
        ASSERT_EQ(step.frames.size(), 3u);
        for (const QImage &frame : step.frames)
            EXPECT_NEAR(lineLevel(frame), atFull * double(step.exposure) / 100, 0.51) << step.exposure;
    }
    EXPECT_EQ(controls->value(V4L2_CID_EXPOSURE_ABSOLUTE), 25);
    ASSERT_TRUE(session.waitForFrameCapturedFromNow());
    EXPECT_NEAR(lineLevel(session.grabFrame().image), atFull / 4, 0.51);

    // Automatic exposure holds the control: no bracket, and the reason.
    controls->setValue(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY);
    const auto held = acquisition::findExposureControl(*controls);
    ASSERT_TRUE(std::holds_alternative<QString>(held));
    EXPECT_TRUE(std::get<QString>(held).contains(QLatin1String("auto_exposure")));
    EXPECT_TRUE(acquisition::acquireAtExposures(session, *controls, {100}, 1).steps.empty());
}

TEST(ExposureAcquisition, ASourceWithoutAnExposureControlOffersNothing)
{
    CaptureSession session(SourceChoice::testPattern(false));
    ASSERT_FALSE(session.grabFrame().image.isNull());
    const auto controls = session.openControls();
    const auto found = acquisition::findExposureControl(*controls);
    ASSERT_TRUE(std::holds_alternative<QString>(found));
    EXPECT_TRUE(std::get<QString>(found).contains(QLatin1String("no exposure control")));
    const acquisition::Acquired a = acquisition::acquireAtExposures(session, *controls, {10, 20}, 2);
    EXPECT_TRUE(a.steps.empty());
    EXPECT_FALSE(a.error.isEmpty());
}

TEST(ExposureAcquisition, SweepSpansTheRangeEvenlyInItsLogarithm)
{
    const auto sweep = acquisition::sweepExposures({0, 1, 10000, 100}, 5);
    EXPECT_EQ(sweep, (std::vector<std::int64_t>{1, 10, 100, 1000, 10000}));
    // Rounding that gives the same whole number twice keeps it once.
    EXPECT_EQ(acquisition::sweepExposures({0, 1, 4, 2}, 8), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

} // namespace
