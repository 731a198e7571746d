#include "capture/capture_session.h"
#include "classic/gst_video_cap.h"
#include "classic/profile_window_entry.h"
#include "fixtures/capture_wait.h"
#include "fixtures/program_fixture.h"
#include "profile_window/own_sampling.h"
#include "profile_window/profile_window.h"

#include <QAction>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using dunel::capture::SourceChoice;
using dunel::capture::VideoFormat;
using dunel::classic::GstVideoCap;
using dunel::profile_window::ChannelChoice;
using dunel::profile_window::ProfileWindow;

namespace {

struct Case {
    const char *name;
    VideoFormat format;
    // Within the decoder's rounding for JPEG (the band decode skips what
    // the whole one computes); raw rows are converted exactly alike.
    double tolerance;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// The window's own sampling on the still test pattern, so every frame is the
// same picture and the whole frame converted after the band shows what the
// band was read from.
class OwnSamplingOnTheTestPattern : public ProgramFixture, public testing::WithParamInterface<Case> {
protected:
    void TearDown() override
    {
        form1.reset();
        ProgramFixture::TearDown();
    }

    std::unique_ptr<dunel::classic::MainWindow> form1;
    QTemporaryDir dir;
};

TEST_P(OwnSamplingOnTheTestPattern, ReadsTheBandAloneAndMeasuresWhatTheWholeFrameGives)
{
    form1 = openWindow(std::make_unique<GstVideoCap>(SourceChoice::testPattern(false)), Shown::No);
    auto *cap = static_cast<GstVideoCap *>(form1->VideoCap1);
    ASSERT_TRUE(cap->applyFormat(GetParam().format));
    dunel::capture::CaptureSession &session = *cap->captureSession();
    ASSERT_TRUE(waitUntil([&] { return session.receivedFrames() > 0; }, std::chrono::seconds(20)));

    ProfileWindow *window = dunel::classic::openProfileWindow(*form1, errors, {}, dir.filePath("window.ini"));
    ASSERT_TRUE(window);
    // A slanted band that crosses JPEG block rows, beyond the frame on the
    // right, read in all three channels.
    dunel::profile::ProfileRegion region;
    region.row = 301;
    region.band = 11;
    region.tilt = 0.037;
    region.firstColumn = GetParam().format.width - 500;
    region.lastColumn = GetParam().format.width + 20;
    window->setRegion(region);
    window->setChannelChoice(ChannelChoice::RedGreenBlue);

    auto *own = window->findChild<QAction *>(QStringLiteral("ownSampling"));
    ASSERT_TRUE(own);
    runEventsFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(window->measured().raw.empty()) << "off until asked for: the window follows the ticks";
    own->setChecked(true);
    ASSERT_TRUE(waitUntil([&] { return !window->measured().raw.empty(); }, std::chrono::seconds(20)))
        << "no profile of its own with the cycle stopped";
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
    own->setChecked(false);

    // A band of the next frame, shown as the timer shows it, then the same
    // picture whole.
    const auto before = session.receivedFrames();
    ASSERT_TRUE(waitUntil([&] { return session.receivedFrames() > before; }, std::chrono::seconds(10)));
    const auto band = window->ownSampling()->sampleNow();
    ASSERT_TRUE(band);
    EXPECT_LT(band->rows.height(), GetParam().format.height / 4) << "the band, not the frame";
    window->showBand(*band);
    const QImage whole = session.newestImage();
    ASSERT_EQ(whole.size(), QSize(GetParam().format.width, GetParam().format.height));
    for (int t = 0; t < 3; ++t) {
        dunel::profile::ProfileRegion traced = window->region();
        traced.channel = static_cast<dunel::profile::Channel>(t);
        const auto expected = dunel::profile::sampleProfile(whole, traced);
        const auto &raw = window->measured(t).raw;
        ASSERT_EQ(raw.size(), expected.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (!expected[i]) {
                EXPECT_TRUE(std::isnan(raw[i])) << "column " << region.firstColumn + int(i);
                continue;
            }
            EXPECT_NEAR(raw[i], *expected[i], GetParam().tolerance)
                << GetParam().name << " trace " << t << " column " << region.firstColumn + int(i);
        }
    }
    // The stream goes on meanwhile (a slow build may see the next frame
    // arrive): what it must never do is take the same frame twice.
    const auto again = window->ownSampling()->sampleNow();
    EXPECT_TRUE(!again || again->sequence > band->sequence) << "a frame already sampled is taken again";

    // While the cycle's ticks feed the window it samples nothing itself.
    form1->Command3->click();
    ASSERT_TRUE(waitUntil([&] { return session.receivedFrames() > before + 2; }, std::chrono::seconds(10)));
    EXPECT_FALSE(window->ownSampling()->sampleNow());
    form1->Command4->click();
    EXPECT_TRUE(errors.lastMessage().isEmpty()) << errors.lastMessage().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, OwnSamplingOnTheTestPattern,
    testing::Values(Case{"BGRx", {"video/x-raw", "BGRx", 640, 480, 30, 1}, 0.0},
                    Case{"YUY2", {"video/x-raw", "YUY2", 1280, 720, 30, 1}, 0.0},
                    Case{"JPEG", {"image/jpeg", {}, 640, 480, 30, 1}, 1.0},
                    Case{"JPEG1080", {"image/jpeg", {}, 1920, 1080, 30, 1}, 1.0}),
    [](const testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

} // namespace
