// What the profile window shows: Form1's row at its defaults, the wait for
// the first frame, its keys, the region and channel on a held frame, peaks
// and clipped columns.

#include "classic/frame_window.h"
#include "classic/profile_menu.h"
#include "classic/row_profile.h"
#include "profile_window/profile_window_fixture.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using dunel::classic::FrameWindow;
using dunel::profile_window::ChannelChoice;
using dunel::profile_window::ProfileWindow;

namespace {

TEST_F(ProfileWindowTest, WithItsDefaultsTheWindowShowsWhatForm1Draws)
{
    // Opened by Form1's own action, as the menu entry and the shortcut do.
    auto *action = form1->findChild<QAction *>(QStringLiteral("openProfileWindow"));
    ASSERT_TRUE(action);
    EXPECT_FALSE(action->shortcut().isEmpty());
    EXPECT_TRUE(form1->profileMenu().menu()->actions().contains(action)) << "an entry of the plot's menu";
    ProfileWindow *window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(dunel::classic::openProfileWindow(*form1, errors, {}, settingsFile()), window) << "one window, raised";

    for (unsigned seed : {1u, 2u}) {
        fake->frame = noiseFrame(640, 480, seed);
        tick();
        window->refreshNow();
        const auto form1Samples = dunel::classic::sampleRow(
            [](float x, float y) { return FrameWindow::instance().colourAt(x, y); });
        const auto points = plotted(*window);
        ASSERT_EQ(points.size(), form1Samples.size());
        for (std::size_t x = 0; x < points.size(); ++x) {
            EXPECT_EQ(points[x].first, static_cast<double>(x));
            EXPECT_EQ(points[x].second, form1Samples[x]) << "column " << x << " seed " << seed;
        }
    }
    EXPECT_TRUE(errors.lastMessage().isEmpty()) << errors.lastMessage().toStdString();
}

TEST_F(ProfileWindowTest, SaysWhatItWaitsForUntilTheFirstFrame)
{
    ProfileWindow *window = open();
    EXPECT_NE(window->statusBar()->currentMessage().indexOf(QStringLiteral("press “start”")), -1)
        << window->statusBar()->currentMessage().toStdString();
    fake->frame = noiseFrame(640, 480, 1);
    tick();
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
}

// A key does one thing in the whole program: the profile window's keys are
// none of Form1's (Ctrl+R records there; it captured a reference here).
TEST_F(ProfileWindowTest, NoShortcutMeansTwoThings)
{
    ASSERT_TRUE(open());
    std::map<QString, QString> owner;
    // The window is Form1's child: one search finds the actions of both.
    for (QAction *action : form1->findChildren<QAction *>()) {
        for (const QKeySequence &keys : action->shortcuts()) {
            const QString text = keys.toString();
            const auto [it, fresh] = owner.emplace(text, action->text());
            EXPECT_TRUE(fresh) << text.toStdString() << ": " << it->second.toStdString() << " and "
                               << action->text().toStdString();
        }
    }
    EXPECT_EQ(owner[QStringLiteral("Ctrl+R")], form1->profileMenu().recordAction->text());
}

TEST_F(ProfileWindowTest, HoldsWhenNoFrameComesAndFollowsRegionAndChannel)
{
    ProfileWindow *window = open();
    fake->frame = noiseFrame(400, 300, 3);
    tick();
    const auto before = window->measured().raw;
    window->showFrame(QImage()); // a tick that grabbed nothing
    EXPECT_EQ(window->measured().raw.size(), before.size());

    // Region edits take effect on the held frame at once.
    dunel::profile::ProfileRegion region;
    region.row = 10;
    region.band = 3;
    region.firstColumn = 350;
    region.lastColumn = 420; // beyond the 400 columns of the frame
    window->setRegion(region);
    window->setChannelChoice(ChannelChoice::RedGreenBlue);
    window->refreshNow();
    ASSERT_EQ(window->plot()->traceCount(), 3u);
    const QImage &frame = fake->frame;
    for (int t = 0; t < 3; ++t) {
        const auto points = plotted(*window, static_cast<std::size_t>(t));
        ASSERT_EQ(points.size(), 71u);
        for (int i = 0; i < 71; ++i) {
            const int x = 350 + i;
            if (x >= 400) {
                EXPECT_TRUE(std::isnan(points[static_cast<std::size_t>(i)].second)) << x;
                continue;
            }
            double sum = 0;
            for (int y = 10; y < 13; ++y) {
                const QRgb p = frame.pixel(x, y);
                sum += t == 0 ? qRed(p) : t == 1 ? qGreen(p) : qBlue(p);
            }
            EXPECT_NEAR(points[static_cast<std::size_t>(i)].second, sum / 3, 1e-9) << "trace " << t << " column " << x;
        }
    }
}

TEST_F(ProfileWindowTest, PeaksAreFoundAndLabelledInFrameColumns)
{
    ProfileWindow *window = open();
    dunel::profile::ProfileRegion region;
    region.firstColumn = 100;
    region.lastColumn = 400;
    window->setRegion(region);
    QImage frame(640, 240, QImage::Format_RGB32);
    for (int x = 0; x < 640; ++x) {
        const int red = 20 + static_cast<int>(std::lround(200 * std::exp(-0.5 * std::pow((x - 250.3) / 3.0, 2))));
        for (int y = 0; y < 240; ++y)
            frame.setPixel(x, y, qRgb(red, 0, 0));
    }
    fake->frame = frame;
    tick();
    window->refreshNow();
    ASSERT_EQ(window->peaks().size(), 1u);
    EXPECT_NEAR(window->peaks()[0].position, 250.3, 0.1);
    EXPECT_EQ(window->peaks()[0].column, 250);
    ASSERT_EQ(window->plot()->itemCount(), 1);
    auto *label = qobject_cast<QCPItemText *>(window->plot()->item(0));
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("250."))) << label->text().toStdString();
    EXPECT_DOUBLE_EQ(label->position->key(), 250) << "over its column on the axis";
    EXPECT_TRUE(window->peakTableText().contains(QStringLiteral("\n250.")));
}

TEST_F(ProfileWindowTest, ClippedColumnsAreMarkedEvenWhenTheBandAveragesThemAway)
{
    ProfileWindow *window = open();
    dunel::profile::ProfileRegion region;
    region.row = 50;
    region.band = 4;
    region.firstColumn = 0;
    region.lastColumn = 99;
    window->setRegion(region);
    QImage frame(100, 100, QImage::Format_RGB32);
    frame.fill(qRgb(100, 100, 100));
    for (int x : {5, 6, 7, 60})
        frame.setPixel(x, 52, qRgb(255, 100, 100)); // one row of four at the top
    frame.setPixel(80, 52, qRgb(100, 255, 100));    // green is not what is measured
    frame.setPixel(90, 70, qRgb(255, 255, 255));    // outside the band
    fake->frame = frame;
    tick();
    window->refreshNow();
    EXPECT_EQ(window->clippedCount(), 4);
    EXPECT_EQ(window->plot()->clippedMarks()->dataCount(), 4);
    EXPECT_DOUBLE_EQ(window->measured().result[5], (255 + 3 * 100) / 4.0);

    window->setChannelChoice(ChannelChoice::Luma); // luma hides a clipped channel; its maximum does not
    tick();
    EXPECT_EQ(window->clippedCount(), 5);
}

} // namespace
